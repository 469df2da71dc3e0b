/*
 * Draws a bottom panel with a message's links and three buttons, and reports how it ended. The
 * view and the stored spec are set together in show() and cleared together in finish(), which the
 * buttons, a replacing show() and outside callers all go through. The clipboard or browser action
 * comes before the completion.
 */
#include "ShareSheet.h"

#include <SDL.h>

#include "../backend/TextLayout.h"
#include "Browser.h"
#include "NativeViews.h"
#include "engine/display/Assets.h"

namespace engine {

using namespace nativeview;

ShareSheet::ShareSheet(Group& layer, Assets& assets, const ContentArea& content, Browser& browser)
    : layer_(layer), assets_(assets), content_(content), browser_(browser) {}

void ShareSheet::show(ShareSpec spec, ShareDone done, Owner owner) {
  // Checked before anything changes, so a refused call leaves an open sheet alone.
  if (done && !expectsOwner(owner, "share sheet")) return;
  if (view_) finish("cancelled");
  spec_ = spec;
  done_ = {std::move(done), std::move(owner)};
  auto& g = layer_.add<Group>();
  g.name = "shareSheet";
  view_ = &g;
  addShade(g, content_, {0, 0, 0, 110});
  const double w = content_.width, h = 230;
  const double top = content_.height - h;
  auto& panel = g.add<RectShape>(w, h, ShapeStyle{.fill = kPanel}, 12);
  panel.setReferencePoint(RefPoint::TopLeft);
  panel.x = 0;
  panel.y = top;
  addText(g, assets_, "Share on " + spec.service, 18, w / 2, top + 12, w - 24, kInk,
          "Helvetica-Bold");
  double y = top + 42;
  for (const auto& link : spec.links) {
    auto& t =
        addText(g, assets_, breakLink(link, 12, w - 24), 12, w / 2, y, w - 24, {60, 60, 70, 255});
    t.name = "share.link";
    y += t.height() + 6;
  }
  // Three equal buttons with gaps of 10: at width 320 each is 93.33 wide, starting at 10, 113.33
  // and 216.67 and ending at 310.
  const double by = top + h - 56, bw = (w - 40) / 3;
  addButton(g, assets_, "share.copy", "Copy link", 10, by, bw, 40, [this] { finish("copied"); });
  addButton(g, assets_, "share.open", "Open", 20 + bw, by, bw, 40, [this] { finish("opened"); });
  addButton(g, assets_, "share.cancel", "Cancel", 30 + 2 * bw, by, bw, 40,
            [this] { finish("cancelled"); });
}

// A link has no spaces to wrap at: it is broken into lines that fit, after a '/', '?', '&',
// '.' or '-' where one falls on the line, else anywhere, so the whole link shows.
std::string ShareSheet::breakLink(const std::string& link, double size, double width) const {
  auto fits = [&](const std::string& line) {
    return layoutText(assets_.fonts(), TextOptions{.text = line, .size = size}, content_.pixelScale)
               .width <= width;
  };
  std::string out, rest = link;
  while (!rest.empty() && !fits(rest)) {
    // At least one character is taken per line, so the loop ends even when the width fits none.
    std::size_t n = 1;
    while (n < rest.size() && fits(rest.substr(0, n + 1))) ++n;
    const std::size_t soft = rest.substr(0, n).find_last_of("/?&.-");
    // A separator is used only if it leaves the line about half full. With n = 40, one at index 24
    // cuts after 25 characters; one at index 5 is passed over and all 40 stay.
    if (soft != std::string::npos && soft + 1 >= n / 2) n = soft + 1;
    out += rest.substr(0, n) + "\n";
    rest = rest.substr(n);
  }
  return out + rest;
}

std::optional<ShareSpec> ShareSheet::current() const { return view_ ? spec_ : std::nullopt; }

void ShareSheet::close() {
  if (view_) view_->removeSelf();
  view_ = nullptr;
}

bool ShareSheet::finish(const std::string& action) {
  if (!view_) return false;
  // An unknown action leaves the sheet open and its completion pending.
  if (action != "copied" && action != "opened" && action != "cancelled") return false;
  // Everything is moved out and cleared first, so the completion can show a new sheet.
  ShareSpec spec = std::move(*spec_);
  spec_.reset();
  auto done = std::move(done_);
  done_ = nullptr;
  close();
  if (!spec.links.empty()) {
    // The clipboard needs SDL's video subsystem; without it the copy is skipped, yet "copied" is
    // still reported.
    if (action == "copied" && SDL_WasInit(SDL_INIT_VIDEO))
      SDL_SetClipboardText(spec.links.front().c_str());
    if (action == "opened") browser_.open(spec.links.front());
  }
  if (done) done(action);
  return true;
}

}  // namespace engine
