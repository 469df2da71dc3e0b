#pragma once
// Whether the labels on a screen can be read: for every visible button with a label, and every
// text laid on a plate picture, the label's colour against the mean colour drawn under it (the
// screen rendered with that label hidden, averaged over the label's box) must reach a contrast
// ratio of 4.5:1 (relative luminance as for web text).
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/display/DisplayObject.h"
#include "engine/display/Objects.h"
#include "engine/widget/Widgets.h"

namespace test {

inline double relativeLuminance(double r, double g, double b) {
  auto lin = [](double c) {
    c /= 255;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

inline double contrastRatio(double la, double lb) {
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

struct LabelContrast {
  std::string label;
  double ratio = 0;
};

namespace contrast_detail {

inline void collect(engine::DisplayObject& o, std::vector<engine::Text*>& labels,
                    std::vector<engine::Image*>& plates, std::vector<engine::Text*>& texts,
                    const std::set<std::string>& platePictures) {
  if (o.isRemoved() || !o.isVisible || o.alpha <= 0.02) return;
  auto* g = dynamic_cast<engine::Group*>(&o);
  if (!g) {
    if (auto* t = dynamic_cast<engine::Text*>(&o)) texts.push_back(t);
    if (auto* i = dynamic_cast<engine::Image*>(&o); i && platePictures.count(i->options().path))
      plates.push_back(i);
    return;
  }
  const bool button = dynamic_cast<engine::Button*>(&o) != nullptr;
  for (std::size_t k = 0; k < g->numChildren(); ++k) {
    auto& c = g->child(k);
    if (auto* t = dynamic_cast<engine::Text*>(&c);
        button && t && t->isVisible && !t->text().empty()) {
      labels.push_back(t);
      continue;
    }
    collect(c, labels, plates, texts, platePictures);
  }
}

}  // namespace contrast_detail

// Every label under `root` (the whole stage when null) as the screen is now drawn, with its
// contrast; `shot` is a scratch PNG path. Labels dimmed behind a modal layer are left out by
// passing the layer's panel as the root.
inline std::vector<LabelContrast> labelContrasts(
    engine::Runtime& rt, const std::filesystem::path& shot, engine::DisplayObject* root = nullptr,
    const std::set<std::string>& platePictures = {"Buttons/RoundRectButtonVariant.png",
                                                  "graphics/helpTag.png"}) {
  std::vector<engine::Text*> labels, texts;
  std::vector<engine::Image*> plates;
  contrast_detail::collect(root ? *root : rt.stage(), labels, plates, texts, platePictures);
  // A text whose centre lies on a plate is that plate's label.
  for (engine::Text* t : texts) {
    if (t->text().empty()) continue;
    const engine::Rect b = t->contentBounds();
    const engine::Point c{b.x + b.w / 2, b.y + b.h / 2};
    for (engine::Image* p : plates)
      if (p->contentBounds().contains(c) &&
          std::find(labels.begin(), labels.end(), t) == labels.end())
        labels.push_back(t);
  }
  const auto& area = rt.content();
  std::vector<LabelContrast> out;
  for (engine::Text* t : labels) {
    t->isVisible = false;
    const bool drawn = rt.screenshot(shot);
    t->isVisible = true;
    EXPECT_TRUE(drawn) << "no screenshot for " << t->text();
    if (!drawn) continue;
    SDL_Surface* raw = IMG_Load(shot.c_str());
    if (!raw) continue;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(raw);
    const engine::Rect b = t->contentBounds();
    const int x0 = std::max(0, int(std::lround(area.offsetX + b.x * area.pixelScale)));
    const int y0 = std::max(0, int(std::lround(area.offsetY + b.y * area.pixelScale)));
    const int x1 = std::min(s->w, int(std::lround(area.offsetX + (b.x + b.w) * area.pixelScale)));
    const int y1 = std::min(s->h, int(std::lround(area.offsetY + (b.y + b.h) * area.pixelScale)));
    double sum[3] = {0, 0, 0};
    long n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const auto* p = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
        for (int c = 0; c < 3; ++c) sum[c] += p[c];
        ++n;
      }
    SDL_FreeSurface(s);
    if (n == 0) continue;
    const engine::Color lc = t->options().color;
    const double under = relativeLuminance(sum[0] / n, sum[1] / n, sum[2] / n);
    out.push_back({t->text(), contrastRatio(relativeLuminance(lc.r, lc.g, lc.b), under)});
  }
  return out;
}

// Fails for each label under 4.5:1, naming it; `screen` says where. Returns how many were seen,
// so a caller can tell an empty screen from a readable one.
inline std::size_t expectReadableLabels(engine::Runtime& rt, const std::filesystem::path& shot,
                                        const std::string& screen,
                                        engine::DisplayObject* root = nullptr) {
  const auto seen = labelContrasts(rt, shot, root);
  for (const auto& l : seen)
    EXPECT_GE(l.ratio, 4.5) << screen << ": \"" << l.label << "\" has a contrast of only "
                            << l.ratio << ":1 against what is under it";
  return seen.size();
}

}  // namespace test
