#pragma once
// A horizontally paged list: one page fills the screen at a time, a sideways swipe brings the
// neighbour in with an animation, and a tap selects the current page. Each page is a list of
// frames (an image with an optional label) placed in screen coordinates of the page when it is
// current; callers change the labels later through frames()[k].text.
//
// Touch rules: a finger that moved at most kTapLimit units between down and up is a tap (the
// page is selected, then settles back); a drag beyond kSwipeThreshold changes page when there is
// one in that direction; anything else settles back. While a page change runs, canInteract() is
// false and touches neither move pages nor select.
//
// Two choices of ours: the page animation eases out exponentially (1 - 2^(-10 t)), and a drag that
// starts while pages are still settling back stops every running page animation, not only the
// current page's, so no page keeps sliding towards a target the drag has made stale.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/display/DisplayObject.h"
#include "engine/display/Objects.h"

namespace engine {

class Runtime;

struct ScrollerFrame {
  std::string fileName{};
  BaseDir baseDir = BaseDir::Resources;
  double width = 0, height = 0;       // 0 and 0: the file's own size
  std::optional<double> x{};          // centre; default: the content area's horizontal centre
  std::optional<double> y{};          // centre; default: the content area's vertical centre
  std::optional<std::string> text{};  // the label; none: no label object
  double textXOff = 0, textYOff = 0;
  std::optional<TextAlign> textAlign{};  // set: wrapped to the frame's width less 40
  std::string font{};
  double size = 18;
  TextFit textFit{};  // the box the label keeps within (TextFit); none: as large as it comes
};

struct ScrollerLayer {
  nlohmann::json tag{};    // handed to onSelect and onChange
  nlohmann::json state{};  // handed to onSelect
  std::vector<ScrollerFrame> frames{};
};

struct ScrollerPagerImage {
  std::string graphic{};
  double width = 0, height = 0;
};

// The page indicator: a row of dots, the current page's drawn with `selected`. It is checked
// whenever given but drawn only with `show`.
struct ScrollerPager {
  std::optional<ScrollerPagerImage> normal{}, selected{};
  std::optional<double> x{}, y{};  // centre of the row; default: centred, near the bottom margin
  bool show = false;
};

struct ScrollerParams {
  std::optional<std::vector<ScrollerLayer>> layers{};  // required, at least one page
  double time = 600;                                   // ms per page animation
  int startPos = 1;  // 1-based; beyond the last page shows the last
  std::function<void(const nlohmann::json& tag, const nlohmann::json& state)> onSelect{};
  std::function<void(const nlohmann::json& tag)> onChange{};
  std::optional<ScrollerPager> pager{};
  double padding = 0;  // extra distance past the screen edge for a page leaving by animation
  double top = 70, bottom = 70;   // margins of the touch background
  std::string slideBackground{};  // image; empty: an invisible touch area
  // 0: every page is built at creation. n > 0: only the pages within n of the current one exist;
  // the others are built as the list comes near them and dropped as it leaves, so a list of any
  // length costs what 2n + 1 pages cost (and the indicator is made only when shown).
  int keepPages = 0;
};

class Scroller : public Group {
 public:
  static constexpr double kTapLimit = 10;
  static constexpr double kSwipeThreshold = 40;

  // A page: the container of its frames, moved sideways as a whole.
  class Page : public Group {
   public:
    nlohmann::json tag, state;
    int number = 0;  // from 1
    const char* kind() const override { return "scrollerPage"; }
  };
  struct FrameRef {
    Image* image = nullptr;
    Text* text = nullptr;  // null when the frame has no label
  };

  // The list, for the caller to insert into its scene; null after reporting a programming error
  // (engine/util/Assert.h) when `params` is missing, has no pages, or has a pager without both
  // images.
  static std::unique_ptr<Scroller> create(Runtime& rt, std::optional<ScrollerParams> params);
  ~Scroller() override;

  void nextImage();   // to the next page, when there is one and no change is running
  void prevImage();   // to the previous page, likewise
  void cancelMove();  // the current page and its neighbours settle back; interaction resumes
  // Places page n's neighbours (1-based) just off screen, at one content width.
  void updateLayer(int n);
  // Removes the pages, the indicator, the background and the list itself (deferred, as any
  // removal); the list does nothing after it.
  void free();

  int layerNum() const { return layerNum_; }  // 1-based
  int pageCount() const { return pageCount_; }
  bool canInteract() const { return !changing_; }  // false while a page change runs
  double time() const { return opts_.time; }
  // One per page; with keepPages, null for a page not built now.
  const std::vector<Page*>& layers() const { return layers_; }
  // Every frame in creation order: page 1's, then page 2's, and so on (with keepPages, null
  // pointers for pages not built now).
  const std::vector<FrameRef>& frames() const { return frames_; }
  // Frame k (from 0) of page n (from 1); null pointers when there is none or it is not built.
  FrameRef frame(int n, std::size_t k) const;
  // Sets a frame's label, now if its page is built and whenever it is built again.
  void setLabel(int n, std::size_t k, const std::string& text);
  DisplayObject* background() const { return background_; }
  // The indicator's dots, one per page; empty when there is no indicator.
  const std::vector<Image*>& pagerDots() const { return selectedDots_; }
  const char* kind() const override { return "scroller"; }

 private:
  Scroller(Runtime& rt, ScrollerParams params);
  void build();
  bool handle(const TouchEvent& ev);
  void slide(Page& page, double offset, bool finishesChange);
  void stopAnimations();
  void finishChange();
  void showPager();
  Page* page(int n) const;  // 1-based; null outside the list (or not built)
  void buildPage(int n);
  void dropPage(int n);
  // With keepPages: builds the pages near the current one and drops the rest.
  void keepNear();

  Runtime& rt_;
  ScrollerParams opts_;
  std::vector<Page*> layers_;
  std::vector<FrameRef> frames_;
  std::vector<std::size_t> frameStart_;  // per page: its first frame's index in frames_
  int pageCount_ = 0;
  std::vector<Image*> normalDots_, selectedDots_;
  DisplayObject* background_ = nullptr;
  struct Slide {
    Owner page;  // the page may have gone before the slide is stopped
    DisplayObject* obj;
    TweenId id;
  };
  std::vector<Slide> tweens_;
  int layerNum_ = 1;
  bool changing_ = false;  // from a swipe's end until the incoming page has arrived
  bool freed_ = false;
  // The finger the list holds, while one is down on it.
  int touchId_ = -1;
  double startPos_ = 0, prevPos_ = 0;
};

}  // namespace engine
