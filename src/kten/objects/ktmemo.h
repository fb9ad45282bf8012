#pragma once
// A multi-line text box on the stage (class 9), held in a rich-text edit.
#include <QPointer>
#include <QTextEdit>
#include <string>
#include <vector>

#include "kten/core/ktobjs.h"

// The rich-text edit of memos: no border, black "Courier New" 10 on white,
// both scroll bars.
class TKtRichEdit : public QTextEdit {
  Q_OBJECT
public:
  explicit TKtRichEdit(QWidget* parent = nullptr);

  // The text as lines (Windows-1252), and back.
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  // Background colour, 0x00BBGGRR.
  void SetColor(uint32_t color);
  uint32_t Color() const { return color_; }

private:
  uint32_t color_ = 0xFFFFFF;
};

class TKtMemoObject : public TKtScriptObject {
public:
  TKtMemoObject();
  ~TKtMemoObject() override;

  // The control; null once the object is destroyed.
  TKtRichEdit* Edit() const { return edit_.data(); }
  bool Visible() const { return visible_; }

protected:
  void Created() override;
  void HandleMessage(TKtMessage& message) override;
  void Destroying() override;

private:
  TKtRichEdit& Control();

  QPointer<TKtRichEdit> edit_;
  bool visible_ = true;
};
