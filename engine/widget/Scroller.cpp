/*
 * Shows a row of pages one at a time and lets a horizontal drag move between them, with optional
 * dots marking the current page. The pages sit side by side as children: the current one rests at
 * x 0 and its neighbours about one content width to either side. A touch drags those three, and
 * its release starts slides that either change the page or settle it back. Layer descriptions are
 * the source for pages, which are built up front or, with keepPages set, only near the current
 * page. Page numbers start at 1, and changing_ blocks drags and further changes until the incoming
 * slide completes.
 */
#include "engine/widget/Scroller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/anim/Tweens.h"
#include "engine/core/Runtime.h"
#include "engine/input/Input.h"
#include "engine/util/Assert.h"

namespace engine {

namespace {
// Dots of the page indicator sit this many dot widths apart, centre to centre.
constexpr double kDotSpacing = 1.5;
}  // namespace

// Returns null after reporting a missing or empty layer list, or a pager without both dot
// graphics. The rest of the class relies on these checks: there is at least one page, and build()
// reads both graphics unchecked.
std::unique_ptr<Scroller> Scroller::create(Runtime& rt, std::optional<ScrollerParams> params) {
  if (!params || !params->layers || params->layers->empty()) {
    assertFailed("You must supply parameters to make a new scroller.");
    return nullptr;
  }
  if (params->pager && (!params->pager->normal || !params->pager->selected)) {
    assertFailed("Scroller missing pager parameters");
    return nullptr;
  }
  std::unique_ptr<Scroller> list(new Scroller(rt, std::move(*params)));
  list->build();
  return list;
}

Scroller::Scroller(Runtime& rt, ScrollerParams params) : rt_(rt), opts_(std::move(params)) {}

Scroller::~Scroller() = default;

void Scroller::build() {
  const ContentArea& ca = rt_.content();
  const double w = ca.width;

  if (!opts_.slideBackground.empty()) {
    auto& bg = add<Image>(rt_.assets(), ImageOptions{.path = opts_.slideBackground});
    bg.x = ca.width / 2;
    bg.y = ca.height / 2;
    background_ = &bg;
  } else {
    // Without a picture, a fully transparent rectangle serves as the background; it is made
    // hit-testable below like the picture would be. A top and bottom larger than the content give
    // height 0, not a negative one.
    const double h = std::max(0.0, ca.height - opts_.top - opts_.bottom);
    auto& bg = add<RectShape>(w, h, ShapeStyle{.fill = {0, 0, 0, 0}});
    bg.x = ca.width / 2;
    bg.y = ca.height / 2;
    background_ = &bg;
  }
  background_->name = "scroller.background";
  background_->isHitTestable = true;

  const auto& descs = *opts_.layers;
  pageCount_ = static_cast<int>(descs.size());
  layers_.assign(descs.size(), nullptr);
  for (const auto& layer : descs) {
    // Frames of all pages share one flat array, and frameStart_ holds where each page begins.
    // Pages with 2, 0 and 3 frames give starts 0, 2, 2 and five slots.
    frameStart_.push_back(frames_.size());
    frames_.resize(frames_.size() + layer.frames.size());
  }
  layerNum_ = std::clamp(opts_.startPos, 1, pageCount());
  if (opts_.keepPages > 0) {
    keepNear();  // the descriptions stay: pages are built from them as the list moves
  } else {
    for (int n = 1; n <= pageCount(); ++n) buildPage(n);
    opts_.layers.reset();  // the pages hold what is needed now
    // Starting at page 3 of 5 puts pages 1, 4 and 5 at w and page 2 at -w. Page 1 may wait on the
    // right because updateLayer() moves it left once page 2 becomes current.
    for (int n = 1; n <= pageCount(); ++n)
      if (n != layerNum_) page(n)->x = w;
    if (Page* before = page(layerNum_ - 1)) before->x = -w;
  }

  // When pages are kept only nearby, dots are made only if shown; otherwise hidden ones are made
  // too, so showPager() can reveal them later.
  if (opts_.pager && (opts_.keepPages <= 0 || opts_.pager->show)) {
    const auto& pg = *opts_.pager;
    const double dotW = std::max(pg.normal->width, pg.selected->width);
    const double spacing = dotW * kDotSpacing;
    const double rowX = pg.x.value_or(ca.width / 2);
    const double rowY =
        pg.y.value_or(ca.height - opts_.bottom + std::max(pg.normal->height, pg.selected->height));
    // Centres the row on rowX: with 5 pages, dots 10 wide and rowX 160, spacing is 15 and the
    // centres run from 130 to 190.
    const double firstX = rowX - spacing * (pageCount() - 1) / 2;
    for (int n = 0; n < pageCount(); ++n) {
      auto& off = add<Image>(rt_.assets(), ImageOptions{.path = pg.normal->graphic,
                                                        .width = pg.normal->width,
                                                        .height = pg.normal->height});
      auto& on = add<Image>(rt_.assets(), ImageOptions{.path = pg.selected->graphic,
                                                       .width = pg.selected->width,
                                                       .height = pg.selected->height});
      off.x = on.x = firstX + spacing * n;
      off.y = on.y = rowY;
      off.name = "scroller.dot";
      on.name = "scroller.dotSelected";
      normalDots_.push_back(&off);
      selectedDots_.push_back(&on);
    }
    showPager();
  }

  addTouchListener([this](const TouchEvent& ev) { return handle(ev); });
}

// Builds page n from its description, so it must not run once opts_.layers has been reset. It
// fills the page's slots in frames_ and places the page left or right of layerNum_, which must
// therefore already be up to date.
void Scroller::buildPage(int n) {
  const ContentArea& ca = rt_.content();
  const auto idx = static_cast<std::size_t>(n - 1);
  const ScrollerLayer& layer = (*opts_.layers)[idx];
  auto fresh = std::make_unique<Page>();
  Page& p = *fresh;
  p.tag = layer.tag;
  p.state = layer.state;
  p.name = "scroller.page";
  std::size_t k = frameStart_[idx];
  for (const auto& f : layer.frames) {
    auto& img = p.add<Image>(
        rt_.assets(),
        ImageOptions{.path = f.fileName, .base = f.baseDir, .width = f.width, .height = f.height});
    img.x = f.x.value_or(ca.width / 2);
    img.y = f.y.value_or(ca.height / 2);
    FrameRef ref{.image = &img};
    if (f.text) {
      TextOptions to{.text = *f.text, .font = f.font, .size = f.size, .color = {0, 0, 0, 255}};
      if (f.textAlign) {
        to.width = std::max(1.0, img.width() - 40);
        to.align = *f.textAlign;
      }
      to.fit = f.textFit;
      auto& label = p.add<Text>(rt_.assets(), std::move(to));
      label.x = img.x + f.textXOff;
      label.y = img.y + f.textYOff;
      ref.text = &label;
    }
    frames_[k++] = ref;
  }
  p.number = n;
  // Pages stay in page order among the list's children, after the background (a dropped page
  // may still be among them until the frame's sweep).
  int at = -1;
  // The last child that belongs before page n decides the position. The kind is checked before the
  // cast because dots are children too.
  for (std::size_t i = 0; i < numChildren(); ++i) {
    const DisplayObject& c = child(i);
    if (&c == background_ ||
        (std::strcmp(c.kind(), "scrollerPage") == 0 && static_cast<const Page&>(c).number < n))
      at = static_cast<int>(i) + 1;
  }
  const double w = ca.width;
  p.x = n == layerNum_ ? 0 : n < layerNum_ ? -w : w;
  layers_[idx] = &insert(std::move(fresh), at);
}

void Scroller::dropPage(int n) {
  const auto idx = static_cast<std::size_t>(n - 1);
  Page* p = layers_[idx];
  if (!p) return;
  const auto& frames = (*opts_.layers)[idx].frames;
  // Empty the slots first, so frame() and setLabel() find nothing instead of pointers into a
  // removed page.
  for (std::size_t k = 0; k < frames.size(); ++k) frames_[frameStart_[idx] + k] = {};
  layers_[idx] = nullptr;
  p->removeSelf();
}

// With keepPages 1, moving from page 3 to 4 builds page 5 and drops page 2. Page 3 survives as a
// neighbour, which lets nextImage() and prevImage() go on using the outgoing page after this call.
void Scroller::keepNear() {
  if (opts_.keepPages <= 0 || !opts_.layers) return;
  const int r = std::max(1, opts_.keepPages);  // the neighbours move with a drag
  for (int n = 1; n <= pageCount(); ++n) {
    const bool near = std::abs(n - layerNum_) <= r;
    if (near && !page(n)) buildPage(n);
    if (!near && page(n)) dropPage(n);
  }
}

Scroller::FrameRef Scroller::frame(int n, std::size_t k) const {
  if (n < 1 || n > pageCount()) return {};
  const auto idx = static_cast<std::size_t>(n - 1);
  // A page's slots end where the next page's begin, or at the end of the array for the last page.
  // Without this bound, a k too large would return a frame of the following page.
  const std::size_t end = idx + 1 < frameStart_.size() ? frameStart_[idx + 1] : frames_.size();
  if (frameStart_[idx] + k >= end) return {};
  return frames_[frameStart_[idx] + k];
}

void Scroller::setLabel(int n, std::size_t k, const std::string& text) {
  if (n < 1 || n > pageCount()) return;
  // The description is changed as well, so a page that is dropped and built again, or not built
  // yet, shows the new text. A frame described without text stays without a label.
  if (opts_.layers) {
    auto& frames = (*opts_.layers)[static_cast<std::size_t>(n - 1)].frames;
    if (k < frames.size() && frames[k].text) frames[k].text = text;
  }
  if (Text* t = frame(n, k).text) t->setText(text);
}

// Null means either a number outside the list or a page not built at present; callers use it to
// detect the ends.
Scroller::Page* Scroller::page(int n) const {
  if (n < 1 || n > pageCount()) return nullptr;
  return layers_[static_cast<std::size_t>(n - 1)];
}

void Scroller::showPager() {
  const bool show = opts_.pager && opts_.pager->show;
  for (std::size_t i = 0; i < selectedDots_.size(); ++i) {
    const bool current = static_cast<int>(i) + 1 == layerNum_;
    normalDots_[i]->isVisible = show && !current;
    selectedDots_[i]->isVisible = show && current;
  }
}

bool Scroller::handle(const TouchEvent& ev) {
  if (freed_) return false;
  switch (ev.phase) {
    case TouchPhase::Began:
      // One finger steers the list; others landing on it meanwhile are swallowed.
      if (touchId_ >= 0 && rt_.input().focus(touchId_) == this) return true;
      touchId_ = ev.id;
      rt_.input().setFocus(ev.id, this);
      startPos_ = prevPos_ = ev.pos.x;
      return true;
    case TouchPhase::Moved: {
      if (ev.id != touchId_) return true;
      if (changing_) return true;
      // A settling slide would otherwise keep pulling the pages against the finger.
      stopAnimations();
      const double dx = ev.pos.x - prevPos_;
      for (int n : {layerNum_ - 1, layerNum_, layerNum_ + 1})
        if (Page* p = page(n)) p->x += dx;
      prevPos_ = ev.pos.x;
      return true;
    }
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
      if (ev.id != touchId_) return true;
      touchId_ = -1;
      rt_.input().setFocus(ev.id, nullptr);
      const double drag = ev.pos.x - startPos_;
      if (ev.phase == TouchPhase::Cancelled) {
        // An interrupted touch is neither a tap nor a swipe; it only lets a drag settle back.
        if (!changing_) cancelMove();
        return true;
      }
      if (std::abs(drag) <= kTapLimit && !changing_ && opts_.onSelect) {
        const Page& p = *page(layerNum_);
        const auto watch = owner();
        opts_.onSelect(p.tag, p.state);
        // The watch is tested before freed_, since freed_ cannot be read once the list is
        // destroyed. The callback may also have started a page change, so changing_ is tested
        // again below.
        if (!alive(watch) || freed_) return true;  // the caller freed the list on select
      }
      if (!changing_) {
        // Dragging left goes forward. A drag of exactly the threshold, or one past the first or
        // last page, settles back.
        if (drag < -kSwipeThreshold && layerNum_ < pageCount()) {
          nextImage();
        } else if (drag > kSwipeThreshold && layerNum_ > 1) {
          prevImage();
        } else {
          cancelMove();
        }
      }
      return true;
    }
  }
  return true;
}

void Scroller::stopAnimations() {
  // A page may have been destroyed since its slide began, so its watch is checked before the
  // object is used.
  for (const Slide& sl : tweens_)
    if (sl.page.alive()) sl.obj->cancel(sl.id);
  tweens_.clear();
}

// The offset is the final x, not a distance. Just one slide of a change should pass
// finishesChange, as its completion runs finishChange().
void Scroller::slide(Page& p, double offset, bool finishesChange) {
  TweenOptions o{.time = opts_.time, .easing = easing::outExpo};
  if (finishesChange) o.onComplete = [this](DisplayObject&) { finishChange(); };
  tweens_.push_back({p.owner(), &p, p.tween(TweenProps{.x = offset}, std::move(o))});
}

void Scroller::nextImage() {
  Page* current = page(layerNum_);
  Page* incoming = page(layerNum_ + 1);
  if (freed_ || !incoming || changing_) return;
  changing_ = true;
  stopAnimations();
  const double w = rt_.content().width;
  ++layerNum_;
  // Runs after layerNum_ moves, so the new neighbour is built around the new current page, and
  // after the slides stop, so no dropped page is still listed in tweens_.
  keepNear();
  // With width 320 and padding 20 the old page slides to -340; updateLayer() then rests it at
  // -320.
  slide(*current, -(w + opts_.padding), false);
  slide(*incoming, 0, true);
  showPager();
}

void Scroller::prevImage() {
  Page* current = page(layerNum_);
  Page* incoming = page(layerNum_ - 1);
  if (freed_ || !incoming || changing_) return;
  changing_ = true;
  stopAnimations();
  const double w = rt_.content().width;
  --layerNum_;
  keepNear();
  slide(*current, w + opts_.padding, false);
  slide(*incoming, 0, true);
  showPager();
}

void Scroller::cancelMove() {
  if (freed_) return;
  stopAnimations();
  const double w = rt_.content().width;
  slide(*page(layerNum_), 0, false);
  if (Page* before = page(layerNum_ - 1)) slide(*before, -(w + opts_.padding), false);
  if (Page* after = page(layerNum_ + 1)) slide(*after, w + opts_.padding, false);
  // None of these slides runs finishChange(), so the flag is cleared here.
  changing_ = false;
}

void Scroller::finishChange() {
  tweens_.clear();
  changing_ = false;
  updateLayer(layerNum_);
  // Called last, with the pages at rest and changing_ cleared, so the callback can start another
  // change.
  if (opts_.onChange) opts_.onChange(page(layerNum_)->tag);
}

void Scroller::updateLayer(int n) {
  const double w = rt_.content().width;
  if (Page* after = page(n + 1)) after->x = w;
  if (Page* before = page(n - 1)) before->x = -w;
}

// Later calls do nothing. Slides are cancelled and focus is released before the pointers to
// children are dropped, and a zero pageCount_ makes page(), frame() and setLabel() treat every
// number as out of range.
void Scroller::free() {
  if (freed_) return;
  freed_ = true;
  stopAnimations();
  if (touchId_ >= 0 && rt_.input().focus(touchId_) == this) rt_.input().setFocus(touchId_, nullptr);
  touchId_ = -1;
  frames_.clear();
  layers_.clear();
  frameStart_.clear();
  pageCount_ = 0;
  normalDots_.clear();
  selectedDots_.clear();
  background_ = nullptr;
  removeSelf();
}

}  // namespace engine
