/*
 * Lets a test drive the game by JSON commands and read its state back. A line is parsed by
 * handleLine, checked by handle and carried out by dispatch, which calls straight into the
 * runtime's services. The helpers that read fields throw CommandError on bad input, and handle
 * turns that into an error answer, so dispatch can assume a field is good once it has been read.
 * Commands run one at a time to completion, and only some of them (advance, tap, drag) move
 * virtual time.
 */
#include "Automation.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "../native/NativeLayer.h"
#include "../native/SimulatedAds.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/scene/Scene.h"
#include "engine/services/Analytics.h"
#include "engine/services/Push.h"
#include "engine/util/Clock.h"
#include "engine/widget/Widgets.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace engine {

namespace {

// About 16.67 ms, the length of one frame.
constexpr double kFrameMs = 1000.0 / 60.0;
// One command may not run the clock on for more than an hour of virtual time.
constexpr double kMaxAdvanceMs = 3600.0 * 1000;

// A command that cannot be carried out; its text becomes the answer's "error".
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what) { throw CommandError(what); }

// Reads a required number. A missing field and one of another type, such as the string "5", fail
// alike.
double number(const json& cmd, const char* key) {
  auto it = cmd.find(key);
  if (it == cmd.end() || !it->is_number())
    fail(std::string("missing number field \"") + key + "\"");
  const double v = it->get<double>();
  // Parsed text cannot hold NaN or infinity, but a JSON value built in C++ can. NaN would also
  // slip through range checks such as ms < 0 || ms > max, since both comparisons are false.
  if (!std::isfinite(v)) fail(std::string("field \"") + key + "\" is not a finite number");
  return v;
}

// The fallback serves only an absent field; one that is present but not a number still fails.
double numberOr(const json& cmd, const char* key, double fallback) {
  return cmd.contains(key) ? number(cmd, key) : fallback;
}

std::string text(const json& cmd, const char* key) {
  auto it = cmd.find(key);
  if (it == cmd.end() || !it->is_string()) fail(std::string("missing text field \"") + key + "\"");
  return it->get<std::string>();
}

Point point(const json& cmd, const char* key) {
  auto it = cmd.find(key);
  if (it == cmd.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() ||
      !(*it)[1].is_number())
    fail(std::string("field \"") + key + "\" must be [x, y]");
  return {(*it)[0].get<double>(), (*it)[1].get<double>()};
}

json rectJson(const Rect& r) { return json::array({r.x, r.y, r.w, r.h}); }

// Multiplies the alpha of the object and all its ancestors, so a single fully transparent or
// hidden parent hides it. Position is not looked at: an object beyond the screen's edge still
// counts as shown.
bool shownOnScreen(const DisplayObject& o) {
  double a = 1;
  for (const DisplayObject* p = &o; p; p = p->parent()) {
    if (!p->isVisible || p->isRemoved()) return false;
    a *= p->alpha;
  }
  return a > 0;
}

// What the driver tells of one object, without its children.
json describe(const DisplayObject& o) {
  // Alpha, visible, scale and rotation are the object's own values, not combined with its
  // parents'. A child of a hidden group can therefore say visible true.
  json j = {{"type", o.kind()}};
  if (!o.name.empty()) j["name"] = o.name;
  // The type checks are independent of each other, and a field that does not apply is left out
  // rather than sent as null.
  if (auto* b = dynamic_cast<const Button*>(&o); b && !b->id().empty()) j["id"] = b->id();
  if (auto* img = dynamic_cast<const Image*>(&o)) j["image"] = img->options().path;
  if (auto* t = dynamic_cast<const Text*>(&o)) {
    j["text"] = t->text();
    // The box it keeps within, and whether it had to be cut short there.
    if (const TextFit& fit = t->requested().fit; fit.active()) {
      j["fit"] = json::array({fit.width, fit.height});
      j["cut"] = t->isCut();
    }
  }
  if (auto* tf = dynamic_cast<const TextField*>(&o)) j["text"] = tf->text();
  j["bounds"] = rectJson(o.contentBounds());
  j["alpha"] = o.alpha;
  j["visible"] = o.isVisible;
  j["xScale"] = o.xScale;
  j["yScale"] = o.yScale;
  j["rotation"] = o.rotation;
  return j;
}

json tree(const DisplayObject& o) {
  json j = describe(o);
  // Hidden children are kept here, with visible false, unlike in findIn; only removed ones are
  // dropped.
  if (auto* g = dynamic_cast<const Group*>(&o)) {
    json kids = json::array();
    for (std::size_t i = 0; i < g->numChildren(); ++i)
      if (!g->child(i).isRemoved()) kids.push_back(tree(g->child(i)));
    j["children"] = std::move(kids);
  }
  return j;
}

// Front-most first: a group's later children are drawn over its earlier ones and over itself.
void findIn(const DisplayObject& o, const std::function<bool(const DisplayObject&)>& match,
            json& out) {
  // A removed or hidden object ends the search of its whole branch, as nothing below it can show.
  if (o.isRemoved() || !o.isVisible) return;
  if (auto* g = dynamic_cast<const Group*>(&o))
    for (std::size_t i = g->numChildren(); i-- > 0;) findIn(g->child(i), match, out);
  // Tested after the children, which are drawn over it. shownOnScreen is still needed for the
  // alpha of the ancestors, and runs only on a match because it walks up to the root each time.
  if (match(o) && shownOnScreen(o)) out.push_back(describe(o));
}

json specJson(const AlertSpec& a) {
  return {{"title", a.title}, {"message", a.message}, {"buttons", a.buttons}};
}

// For commands that need calls only NativeLayer has. With another implementation installed they
// answer with an error, while commands using rt.native() directly still work.
NativeLayer& nativeOf(Runtime& rt) {
  auto* n = dynamic_cast<NativeLayer*>(&rt.native());
  if (!n) fail("the native layer is not the runtime's own");
  return *n;
}

SimulatedAds& adsOf(Runtime& rt) {
  auto* a = dynamic_cast<SimulatedAds*>(&rt.ads());
  if (!a) fail("the ad service is not the simulated one");
  return *a;
}

// Matches the exact lower-case names; fail never returns, so no value is needed after the last
// test.
TouchPhase phaseOf(const std::string& s) {
  if (s == "began") return TouchPhase::Began;
  if (s == "moved") return TouchPhase::Moved;
  if (s == "ended") return TouchPhase::Ended;
  if (s == "cancelled") return TouchPhase::Cancelled;
  fail("unknown touch phase \"" + s + "\" (began, moved, ended, cancelled)");
}

// Null means the user cancelled and gives nullopt. A missing field is an error instead, so a
// forgotten "file" is not taken for a cancel.
std::optional<fs::path> photoFile(const json& cmd) {
  auto it = cmd.find("file");
  if (it == cmd.end()) fail("missing field \"file\" (a path, or null to cancel)");
  if (it->is_null()) return std::nullopt;
  if (!it->is_string()) fail("field \"file\" must be a path or null");
  fs::path p = it->get<std::string>();
  std::error_code ec;
  // The overload with an error code reports an unreadable path as false instead of throwing.
  if (!fs::is_regular_file(p, ec)) fail("no such file: " + p.string());
  return fs::absolute(p, ec);
}

}  // namespace

std::string Automation::handleLine(const std::string& line) {
  // Exceptions are switched off, so bad text comes back as a discarded value. An empty line is bad
  // text too and gets an error answer.
  json cmd = json::parse(line, nullptr, false);
  json answer;
  if (cmd.is_discarded())
    answer = {{"ok", false}, {"error", "malformed line: not a JSON object"}};
  else
    answer = handle(cmd);
  // No indent keeps the answer on one line, and line breaks inside strings are escaped. Game texts
  // with invalid UTF-8 would make dump throw, so the bad bytes are replaced.
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

json Automation::handle(const json& cmd) {
  if (!cmd.is_object())
    return {{"ok", false}, {"error", "a command is a JSON object with an \"op\""}};
  auto op = cmd.find("op");
  if (op == cmd.end() || !op->is_string())
    return {{"ok", false}, {"error", "missing text field \"op\""}};
  // CommandError is caught before its base class, so a refused command shows its own text while
  // other exceptions get a prefix.
  try {
    json out = dispatch(op->get<std::string>(), cmd);
    json answer = {{"ok", true}};
    // Result fields sit beside "ok" at the top level, and a command with nothing to tell answers
    // just {"ok":true}. A new command must not return a field called "ok", as it would overwrite
    // this one.
    for (auto& [k, v] : out.items()) answer[k] = v;
    return answer;
  } catch (const CommandError& e) {
    return {{"ok", false}, {"error", e.what()}};
  } catch (const std::exception& e) {
    // A game handler that threw while the driver ran frames: report it, keep serving.
    return {{"ok", false}, {"error", std::string("the command failed: ") + e.what()}};
  }
}

// Each branch reads and checks its fields before acting, so a refused command leaves the game
// unchanged.
json Automation::dispatch(const std::string& op, const json& cmd) {
  Runtime& rt = rt_;
  if (op == "advance") {
    const double ms = number(cmd, "ms");
    if (ms < 0 || ms > kMaxAdvanceMs) fail("\"ms\" must be between 0 and 3600000");
    rt.advance(ms);
    return {{"now", rt.clock().nowMs()}};
  }
  if (op == "touch") {
    const TouchPhase ph = phaseOf(text(cmd, "phase"));
    // Ids are whole numbers; a fraction is cut off, so 2.7 becomes 2.
    const double id = number(cmd, "id");
    rt.input().touch(ph, static_cast<int>(id), {number(cmd, "x"), number(cmd, "y")});
    return json::object();
  }
  if (op == "tap") {
    const Point p{number(cmd, "x"), number(cmd, "y")};
    const int id = static_cast<int>(numberOr(cmd, "id", 1));
    rt.input().touch(TouchPhase::Began, id, p);
    // One frame passes between press and release, so the game runs once with the finger down. None
    // runs after the release; the driver advances for that itself.
    rt.advance(kFrameMs);
    rt.input().touch(TouchPhase::Ended, id, p);
    return json::object();
  }
  if (op == "drag") {
    const int id = static_cast<int>(numberOr(cmd, "id", 1));
    const Point from = point(cmd, "from"), to = point(cmd, "to");
    const double ms = numberOr(cmd, "ms", 200);
    if (ms < 0 || ms > kMaxAdvanceMs) fail("\"ms\" must be between 0 and 3600000");
    // Rounds up to whole frames: 20 ms is 1.2 frames and takes 2. The tiny subtraction keeps a
    // rounding error from turning the 12 frames of 200 ms into 13, and max gives a drag of 0 ms
    // one frame.
    const int frames = std::max(1, static_cast<int>(std::ceil(ms / kFrameMs - 1e-9)));
    rt.input().touch(TouchPhase::Began, id, from);
    for (int i = 1; i <= frames; ++i) {
      rt.advance(kFrameMs);
      // The share of the way covered: with 12 frames, frame 6 is at 0.5 and frame 12 at 1, so the
      // last move arrives at the end point before the release there.
      const double k = static_cast<double>(i) / frames;
      rt.input().touch(TouchPhase::Moved, id,
                       {from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k});
    }
    rt.input().touch(TouchPhase::Ended, id, to);
    return json::object();
  }
  if (op == "scene") {
    json overlay = nullptr;
    if (auto o = rt.scenes().overlayName()) overlay = *o;
    // The director's scene wins when it has one; otherwise the name comes from scenes(), with an
    // empty name sent as null. The overlay is reported in both cases.
    if (auto d = rt.director().currentSceneName()) return {{"scene", *d}, {"overlay", overlay}};
    const std::string s = rt.scenes().currentSceneName();
    return {{"scene", s.empty() ? json(nullptr) : json(s)}, {"overlay", overlay}};
  }
  if (op == "tree") return {{"tree", tree(rt.root())}};
  if (op == "find") {
    json matches = json::array();
    // With both fields given, "text" is used and "image" ignored. Text must match in full.
    if (cmd.contains("text")) {
      const std::string want = text(cmd, "text");
      findIn(
          rt.root(),
          [&](const DisplayObject& o) {
            if (auto* t = dynamic_cast<const Text*>(&o)) return t->text() == want;
            return false;
          },
          matches);
    } else if (cmd.contains("image")) {
      const std::string want = text(cmd, "image");
      // Every path ends with an empty string, so this would match every image.
      if (want.empty()) fail("field \"image\" is empty");
      findIn(
          rt.root(),
          [&](const DisplayObject& o) {
            // Compares the end of the path: "star.png" finds "img/star.png", but also
            // "img/bigstar.png".
            if (auto* i = dynamic_cast<const Image*>(&o)) return i->options().path.ends_with(want);
            return false;
          },
          matches);
    } else {
      fail("find needs \"text\" or \"image\"");
    }
    return {{"matches", matches}};
  }
  if (op == "alert") {
    auto a = rt.native().currentAlert();
    return {{"alert", a ? specJson(*a) : json(nullptr)}};
  }
  if (op == "alert.press") {
    auto a = rt.native().currentAlert();
    if (!a) fail("no alert is showing");
    const double index = number(cmd, "index");
    // Buttons count from 1. The floor test refuses 1.5, and an alert without buttons refuses every
    // index.
    if (index < 1 || index > static_cast<double>(a->buttons.size()) || index != std::floor(index))
      fail("\"index\" must be a button number from 1 to " + std::to_string(a->buttons.size()));
    rt.native().pressAlertButton(static_cast<int>(index));
    return json::object();
  }
  if (op == "key") {
    const std::string name = text(cmd, "name");
    // Without a focused field there is nothing to receive the key, so the driver is told.
    if (!rt.input().keyboardFocus()) fail("no text field has keyboard focus");
    rt.input().key(name);
    return json::object();
  }
  if (op == "type") {
    const std::string t = text(cmd, "text");
    if (!rt.input().keyboardFocus()) fail("no text field has keyboard focus");
    rt.input().typeText(t);
    return json::object();
  }
  if (op == "ads.fill") {
    auto it = cmd.find("on");
    if (it == cmd.end() || !it->is_boolean()) fail("missing true/false field \"on\"");
    adsOf(rt).setFill(it->get<bool>());
    return json::object();
  }
  if (op == "ads.state") {
    auto& ads = adsOf(rt);
    return {{"loaded", ads.isLoaded("rewardedVideo")},
            {"showing", ads.isShowing()},
            {"fill", ads.fill()}};
  }
  if (op == "ads.close") {
    if (!rt.ads().isShowing()) fail("no video is showing");
    rt.ads().closeShowing();
    return json::object();
  }
  if (op == "ads.fail") {
    auto& ads = adsOf(rt);
    if (!ads.isShowing()) fail("no video is showing");
    ads.failShowing();
    return json::object();
  }
  if (op == "analytics") {
    json events = json::array();
    for (const auto& e : rt.analytics().events())
      events.push_back({{"category", e.category}, {"action", e.action}});
    return {{"events", events}};
  }
  if (op == "push") {
    const std::string message = text(cmd, "message");
    std::optional<json> data;
    // An absent field and null both mean a push without data.
    if (auto it = cmd.find("data"); it != cmd.end() && !it->is_null()) {
      if (!it->is_object()) fail("field \"data\" must be an object or null");
      data = *it;
    }
    if (!rt.push().initialised()) fail("push notifications are not initialised");
    rt.push().deliver(message, data);
    return json::object();
  }
  if (op == "library.available") {
    auto it = cmd.find("on");
    if (it == cmd.end() || !it->is_boolean()) fail("field \"on\" must be true or false");
    nativeOf(rt).setPhotoLibraryAvailable(it->get<bool>());
    return json::object();
  }
  if (op == "library" || op == "camera") {
    auto& native = nativeOf(rt);
    // The picker's source has the same name as the command, so "camera" cannot answer an open
    // photo library.
    if (native.pickerSource() != op)
      fail(op == "library" ? "no photo picker is open" : "no camera is open");
    // photoFile runs before answerPicker is entered, so a bad path is refused with the picker
    // still open.
    native.answerPicker(op, photoFile(cmd));
    return json::object();
  }
  if (op == "share") {
    auto s = nativeOf(rt).currentShare();
    if (!s) return {{"share", nullptr}};
    return {{"share", {{"service", s->service}, {"message", s->message}, {"links", s->links}}}};
  }
  if (op == "share.finish") {
    // Without an action the sheet counts as cancelled.
    const std::string action = cmd.contains("action") ? text(cmd, "action") : "cancelled";
    auto& native = nativeOf(rt);
    if (!native.currentShare()) fail("no share sheet is open");
    // finishShare itself decides which action names are known and returns false for others.
    if (!native.finishShare(action)) fail("\"action\" must be copied, opened or cancelled");
    return json::object();
  }
  if (op == "browser") return {{"urls", rt.native().openedUrls()}};
  if (op == "gallery") {
    json files = json::array();
    for (const auto& f : rt.native().gallery()) files.push_back(f.string());
    return {{"files", files}};
  }
  if (op == "clock") {
    auto t = parseLocalTime(text(cmd, "local"));
    if (!t) fail("\"local\" must be YYYY-MM-DDTHH:MM:SS");
    rt.clock().setLocal(*t);
    return json::object();
  }
  if (op == "globals") return {{"globals", rt.globals()}};
  if (op == "audio") {
    json channels = json::object();
    // JSON object keys must be strings, so channel 3 is sent as "3".
    for (const auto& [ch, path] : rt.audio().playing()) channels[std::to_string(ch)] = path;
    return {{"channels", channels}};
  }
  if (op == "screenshot") {
    const std::string path = text(cmd, "path");
    if (!rt.screenshot(path)) fail("could not write " + path);
    return {{"path", path}};
  }
  if (op == "quit") {
    // Ends the loop in runAutomation, while requestQuit tells the runtime.
    quit_ = true;
    rt.requestQuit();
    return json::object();
  }
  fail("unknown op \"" + op + "\"");
}

int runAutomation(Runtime& rt, std::istream& in, std::ostream& out) {
  Automation driver(rt);
  std::string line;
  // The quit flag is tested before reading, so "quit" still gets its answer but no further line is
  // waited for.
  while (!driver.quitRequested() && std::getline(in, line)) {
    out << driver.handleLine(line) << '\n';
    // A driver on a pipe waits for this answer before it sends more; left in the buffer, it would
    // stall both sides.
    out.flush();
  }
  return 0;
}

}  // namespace engine
