#pragma once
// The HTML viewer control: shows pages whose text, style sheets and pictures
// come from the resource manager. It never follows a link by itself: every
// link click is handed to its owner, which decides what happens.
#include <QByteArray>
#include <QTextBrowser>
#include <cstdint>
#include <functional>
#include <string>

class TKtHTMLViewer : public QTextBrowser {
  Q_OBJECT
public:
  explicit TKtHTMLViewer(QWidget* parent = nullptr);

  // Opens the resource `name` (Windows-1252) and shows it as a page. A
  // "#anchor" after the name scrolls the page to that anchor; a name that is
  // only "#anchor" scrolls the page shown now. Resource errors propagate.
  void LoadPage(const std::string& name);
  // Shows HTML text (Windows-1252 unless it declares another encoding).
  void LoadHtml(const std::string& html);
  // Scrolls to the anchor (an <a name> or an element id); false when the page
  // has no such anchor.
  bool ScrollToAnchorName(const std::string& anchor);
  void ClearPage();

  // Text selection with mouse and keyboard; off by default.
  void SetSelectable(bool selectable);
  bool Selectable() const { return selectable_; }
  // The selected text (Windows-1252, lines separated by CR LF); empty when
  // nothing is selected.
  std::string SelectedText() const;

  // Default background of pages (a page's own background wins); 0x00BBGGRR.
  void SetDefaultBackground(uint32_t color);
  uint32_t DefaultBackground() const { return background_; }
  void SetBorder(bool border);
  bool Border() const;

  // The bytes of the last picture handed to the page.
  const QByteArray& LastPicture() const { return lastPicture_; }

  // A link was clicked: its target as written in the page (Windows-1252).
  std::function<void(const std::string& target)> OnLinkClick;
  // A mouse button went up over the control: button (0 left, 1 right,
  // 2 middle), shift state bits, position relative to the control.
  std::function<void(int button, int shift, int x, int y)> OnMouseUp;

protected:
  QVariant loadResource(int type, const QUrl& name) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void LinkActivated(const QUrl& url);

  QByteArray lastPicture_;
  QString releasedAnchor_;
  uint32_t background_ = 0xFFFFFF;
  bool selectable_ = false;
};
