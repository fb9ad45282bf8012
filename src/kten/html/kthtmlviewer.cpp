#include "kten/html/kthtmlviewer.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QStringConverter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

#include "kten/content/ktresmgr.h"
#include "mw/mwfonts.h"
#include "mw/mwpicture.h"
#include "mw/mwsprite.h"
#include "mw/mwstr.h"

namespace {

QColor FromColorRef(uint32_t color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// The resource name a page refers to: the address as the page wrote it, with
// %-escapes undone (a page may write "my%20picture.jpg").
std::string ResourceName(const QUrl& url) {
  QString name = QUrl::fromPercentEncoding(url.toEncoded());
  if (name.startsWith(QLatin1String("./"))) name.remove(0, 2);
  return mw::ToCp1252(name);
}

// The bytes of a content item, or false when the content has no such item.
// A failed read has been written to the error log by the resource manager;
// the page then simply goes without it.
bool ReadResource(const std::string& name, QByteArray& bytes) {
  if (name.empty()) return false;
  try {
    std::string resolved = ResManager().ResolveName(name);
    if (resolved.empty()) return false;
    std::unique_ptr<TMwStream> stream = ResManager().OpenStream(resolved);
    bytes = QByteArray::fromStdString(stream->ReadAll());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Pictures of the content are decoded like every other picture of the
// player; other formats (GIF, PNG) through Qt.
QImage DecodePicture(const QByteArray& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  try {
    if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) return MwDecodeJpeg(data, size_t(bytes.size()));
    if (bytes.size() >= 2 && data[0] == 'B' && data[1] == 'M') return MwDecodeBmp(data, size_t(bytes.size()));
  } catch (const std::exception&) {
    return {};
  }
  return QImage::fromData(bytes);
}

// Page text: Windows-1252 unless the page is UTF-8 or UTF-16 by its byte
// order mark or UTF-8 by its declared charset.
QString DecodePage(const QByteArray& bytes) {
  std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(bytes);
  if (!encoding) {
    const QByteArray head = bytes.left(2048).toLower();
    qsizetype at = head.indexOf("charset=");
    if (at >= 0) {
      QByteArray name = head.mid(at + 8, 8);
      while (name.startsWith('"') || name.startsWith('\'') || name.startsWith(' ')) name.remove(0, 1);
      if (name.startsWith("utf-8") || name.startsWith("utf8")) encoding = QStringConverter::Utf8;
    }
  }
  if (encoding) {
    QStringDecoder decoder(*encoding);
    return decoder(bytes);
  }
  return mw::FromCp1252(std::string_view(bytes.constData(), size_t(bytes.size())));
}

}  // namespace

TKtHTMLViewer::TKtHTMLViewer(QWidget* parent) : QTextBrowser(parent) {
  mw::InstallFontSubstitutes();
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
  SetBorder(false);
  QFont font(QStringLiteral("Times New Roman"));
  font.setPixelSize(mw::PointsToPixels(12));
  document()->setDefaultFont(font);
  QPalette colors = palette();
  colors.setColor(QPalette::Text, Qt::black);
  colors.setColor(QPalette::WindowText, Qt::black);
  setPalette(colors);
  SetDefaultBackground(0xFFFFFF);
  SetSelectable(false);
  connect(this, &QTextBrowser::anchorClicked, this, &TKtHTMLViewer::LinkActivated);
}

void TKtHTMLViewer::LoadPage(const std::string& name) {
  std::string page = name, anchor;
  size_t hash = name.find('#');
  if (hash != std::string::npos && ResManager().ResolveName(name).empty()) {
    page = name.substr(0, hash);
    anchor = name.substr(hash + 1);
  }
  if (!page.empty()) {
    std::unique_ptr<TMwStream> stream = ResManager().OpenStream(page);
    LoadHtml(stream->ReadAll());
  }
  if (!anchor.empty()) ScrollToAnchorName(anchor);
}

void TKtHTMLViewer::LoadHtml(const std::string& html) {
  ClearPage();
  setHtml(DecodePage(QByteArray::fromStdString(html)));
}

bool TKtHTMLViewer::ScrollToAnchorName(const std::string& anchor) {
  const QString name = mw::FromCp1252(anchor);
  bool found = false;
  for (QTextBlock block = document()->begin(); block.isValid() && !found; block = block.next())
    for (auto it = block.begin(); !it.atEnd() && !found; ++it)
      found = it.fragment().charFormat().anchorNames().contains(name);
  if (found) scrollToAnchor(name);
  return found;
}

void TKtHTMLViewer::ClearPage() {
  clear();
  lastPicture_.clear();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

void TKtHTMLViewer::SetSelectable(bool selectable) {
  selectable_ = selectable;
  Qt::TextInteractionFlags flags = Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
  if (selectable) flags |= Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
  setTextInteractionFlags(flags);
  if (!selectable) {
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
  }
}

std::string TKtHTMLViewer::SelectedText() const {
  QString text = textCursor().selection().toPlainText();
  text.replace(QChar::Nbsp, QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return mw::ToCp1252(text);
}

void TKtHTMLViewer::SetDefaultBackground(uint32_t color) {
  background_ = color & 0xFFFFFF;
  QPalette colors = palette();
  colors.setColor(QPalette::Base, FromColorRef(background_));
  setPalette(colors);
}

void TKtHTMLViewer::SetBorder(bool border) {
  setFrameShape(border ? QFrame::Box : QFrame::NoFrame);
  setFrameShadow(QFrame::Plain);
  setLineWidth(1);
}

bool TKtHTMLViewer::Border() const { return frameShape() != QFrame::NoFrame; }

QVariant TKtHTMLViewer::loadResource(int type, const QUrl& name) {
  // Everything a page refers to comes from the content, nothing from disk or
  // the network.
  QByteArray bytes;
  switch (type) {
    case QTextDocument::ImageResource: {
      lastPicture_.clear();
      if (!ReadResource(ResourceName(name), bytes)) return {};
      lastPicture_ = bytes;
      QImage image = DecodePicture(bytes);
      if (image.isNull()) return {};
      return image;
    }
    case QTextDocument::StyleSheetResource:
    case QTextDocument::HtmlResource:
      if (!ReadResource(ResourceName(name), bytes)) return {};
      return DecodePage(bytes);
    default:
      return {};
  }
}

void TKtHTMLViewer::mouseReleaseEvent(QMouseEvent* event) {
  // The link target is taken as the page wrote it: the address Qt reports
  // may be normalised.
  releasedAnchor_ = anchorAt(event->position().toPoint());
  QTextBrowser::mouseReleaseEvent(event);
  releasedAnchor_.clear();
  auto handler = OnMouseUp;  // the handler may drop this control's owner
  if (!handler) return;
  int button = event->button() == Qt::RightButton ? mw::mbRight
               : event->button() == Qt::MiddleButton ? mw::mbMiddle
                                                      : mw::mbLeft;
  const QPoint at = viewport()->mapTo(this, event->position().toPoint());
  handler(button, int(mw::TBackground::ShiftFromQt(event->modifiers(), event->buttons(), false)), at.x(), at.y());
}

void TKtHTMLViewer::LinkActivated(const QUrl& url) {
  QString target = releasedAnchor_.isEmpty() ? url.toString() : releasedAnchor_;
  releasedAnchor_.clear();
  auto handler = OnLinkClick;  // the handler may drop this control's owner
  if (handler) handler(mw::ToCp1252(target));
}
