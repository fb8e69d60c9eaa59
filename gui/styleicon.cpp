#include "gui/styleicon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <map>
#include <memory>
#include <optional>

namespace hx {

namespace {

// One standard icon of one style, decoded on first use.
struct TStyleIconSource {
  QPointer<const QStyle> style;
  QStyle::StandardPixmap sp;
  std::optional<QIcon> icon;

  const QIcon& get() {
    if (!icon) {
      const QStyle* s = style ? style.data() : QApplication::style();
      icon = s ? s->standardIcon(sp) : QIcon();
    }
    return *icon;
  }
};

// Hands every request to the decoded icon, so it draws and measures as the style's own icon does.
class TLazyIconEngine final : public QIconEngine {
 public:
  explicit TLazyIconEngine(std::shared_ptr<TStyleIconSource> source) : source_(std::move(source)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    source_->get().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return source_->get().actualSize(size, mode, state);
  }
  // The caller has already scaled the size by its device pixel ratio.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return source_->get().pixmap(size, 1.0, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return source_->get().availableSizes(mode, state);
  }
  QString iconName() override { return source_->get().name(); }
  bool isNull() override { return source_->get().isNull(); }
  QString key() const override { return QStringLiteral("hxstyleicon"); }
  QIconEngine* clone() const override { return new TLazyIconEngine(source_); }

 private:
  std::shared_ptr<TStyleIconSource> source_;
};

// The sources of one style, a child of it so that they go with it.
class TStyleIconCache : public QObject {
 public:
  explicit TStyleIconCache(QStyle* style) : QObject(style) { setObjectName(QStringLiteral("hxStyleIcons")); }
  std::map<int, std::shared_ptr<TStyleIconSource>> sources;
};

}  // namespace

QIcon StyleIcon(const QStyle* style, QStyle::StandardPixmap sp) {
  // The cache is bookkeeping beside the style, not a change of it.
  auto* owner = const_cast<QStyle*>(style ? style : QApplication::style());
  if (!owner)
    return QIcon();
  auto* cache = dynamic_cast<TStyleIconCache*>(
      owner->findChild<QObject*>(QStringLiteral("hxStyleIcons"), Qt::FindDirectChildrenOnly));
  if (!cache)
    cache = new TStyleIconCache(owner);
  std::shared_ptr<TStyleIconSource>& source = cache->sources[static_cast<int>(sp)];
  if (!source)
    source = std::make_shared<TStyleIconSource>(TStyleIconSource{owner, sp, std::nullopt});
  return QIcon(new TLazyIconEngine(source));
}

}  // namespace hx
