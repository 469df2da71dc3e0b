#pragma once
// The test driver: one JSON command in, one JSON answer out ({"ok":true,...} or
// {"ok":false,"error":"..."}). Time is virtual and moves only by "advance", in frames of
// 1000/60 ms. The same object serves the stdin/stdout loop of `GAME --automation` and C++
// tests that drive the real scenes in-process.
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

namespace engine {

class Runtime;

class Automation {
 public:
  explicit Automation(Runtime& rt) : rt_(rt) {}
  // Never throws: a bad command gets an answer with ok false.
  nlohmann::json handle(const nlohmann::json& cmd);
  // One line of text in, one line of JSON out (no newline); malformed JSON is an error answer.
  std::string handleLine(const std::string& line);
  bool quitRequested() const { return quit_; }

 private:
  nlohmann::json dispatch(const std::string& op, const nlohmann::json& cmd);
  Runtime& rt_;
  bool quit_ = false;
};

// Reads commands from `in` until "quit" or the end of input, answering each on `out`.
int runAutomation(Runtime& rt, std::istream& in, std::ostream& out);

}  // namespace engine
