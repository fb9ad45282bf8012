/*
 * Runs a compiled image on its own processor and answers the processor's object callbacks from an
 * in-memory map of handles to Object records, so tests need no real object manager. The
 * constructor loads the image body and wires the create, method and stop callbacks; RunMain,
 * RunStop and RunHandler then drive the processor, and every send lands in Send, which picks a
 * branch by message and by the target's class. String arguments are consumed by the receiver and
 * string results are new objects, so LiveCount and LiveStrings show what compiled code left alive.
 * Bad classes at creation are collected in errors, while faults during a send throw.
 */
#pragma once
// A small object runtime for running compiled programs in tests: string
// objects, a system object with the messages the tests use, timers, and the
// properties every object answers. Counts live objects so that tests can check
// that compiled code leaks nothing.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kten/compiler/ktcompiler.h"
#include "kten/script/ktprocessor.h"

class StandInRuntime {
public:
  // One live object; cls picks the branch of Send that answers it, 0 being handled as a string, 1
  // as the system object and 2 as a timer, and only the fields of that branch are used.
  struct Object {
    int32_t cls = 0;
    std::string text;                              // string objects
    std::map<std::string, std::string> properties;  // every object
    int32_t handler = 0;                            // timers
    int32_t interval = 1000;
  };

  explicit StandInRuntime(const ktc::CompiledImage& image) : image_(image), processor_(stack_) {
    processor_.LoadFromBytes(image.body);
    processor_.OnCreateObject = [this](TKtProcessor&, int32_t cls, int32_t& handle) { handle = Create(cls); };
    processor_.OnMethod = [this](TKtProcessor&, int32_t handle, int32_t msg) { Send(handle, msg); };
    // The stop callback marks stopped and runs the image's stop routine at once, nested inside the
    // run that stopped.
    processor_.OnStop = [this](TKtProcessor&) {
      stopped = true;
      processor_.Run(image_.stopEntry);
    };
  }

  void RunMain() { processor_.Run(image_.mainEntry); }
  void RunStop() { processor_.Run(image_.stopEntry); }
  // Runs a handler routine the way objects do: push the values, run the code.
  void RunHandler(int32_t code, std::vector<int32_t> values) {
    // Values are pushed first to last, so the last one ends on top when the code starts.
    for (int32_t v : values) stack_.Push(v);
    processor_.Run(code);
  }

  int32_t NewString(const std::string& text) {
    int32_t h = Create(0);
    objects_[h].text = text;
    return h;
  }

  // Looks the name up in the compiler's map and reads the global at that offset; an unknown name
  // throws instead of answering 0.
  int32_t Global(const std::string& name) const {
    for (const ktc::MapEntry& e : image_.map)
      if (e.kind == "global" && e.name == name) return processor_.ReadGlobal(e.offset);
    throw std::runtime_error("no global " + name);
  }
  // A routine's map offset is its entry point, so it is returned as it stands.
  int32_t Routine(const std::string& name) const {
    for (const ktc::MapEntry& e : image_.map)
      if (e.kind == "routine" && e.name == name) return e.offset;
    throw std::runtime_error("no routine " + name);
  }
  std::string Text(int32_t handle) const { return objects_.at(handle).text; }
  const Object& Get(int32_t handle) const { return objects_.at(handle); }
  size_t LiveCount() const { return objects_.size(); }
  // Counts the objects of class 0, the ones Send treats as strings.
  size_t LiveStrings() const {
    size_t n = 0;
    for (const auto& [h, o] : objects_) n += o.cls == 0;
    return n;
  }
  TKtStack& Stack() { return stack_; }
  TKtProcessor& Processor() { return processor_; }

  std::vector<std::string> notes;  // texts given to showNote
  int32_t scene = -1;              // last transitionTo
  bool stopped = false;
  std::vector<std::string> errors;  // protocol faults the stand-in noticed

private:
  // Classes outside 0..26 are refused with handle 0 and an entry in errors, not an exception, so
  // the run goes on. Handles count up from 0x100, so no created object ever has handle 0.
  int32_t Create(int32_t cls) {
    if (cls < 0 || cls > 26) {
      errors.push_back("bad class " + std::to_string(cls));
      return 0;
    }
    int32_t h = next_++;
    objects_[h].cls = cls;
    return h;
  }
  // msg only feeds the error text; PopString passes -4 to mark an argument lookup.
  Object& At(int32_t h, int32_t msg) {
    auto it = objects_.find(h);
    if (it == objects_.end())
      throw std::runtime_error("message " + std::to_string(msg) + " to invalid handle " + std::to_string(h));
    return it->second;
  }
  // Copies the text and erases the object, so a string passed as an argument is gone once the
  // receiver has read it.
  std::string PopString() {
    int32_t h = stack_.Pop();
    Object& o = At(h, -4);
    if (o.cls != 0) throw std::runtime_error("string argument is no string object");
    std::string s = o.text;
    objects_.erase(h);
    return s;
  }
  void PushString(const std::string& s) {
    int32_t h = Create(0);
    objects_[h].text = s;
    stack_.Push(h);
  }
  void Send(int32_t h, int32_t msg) {
    // Message -1 erases the target; handle 0 is ignored, while any other unknown handle throws.
    if (msg == -1) {
      if (h == 0) return;
      At(h, msg);
      objects_.erase(h);
      return;
    }
    Object& o = At(h, msg);
    // Messages 1000 and 1001 are answered for every class before the class switch: 1000 pops a
    // name and pushes that property's text, an unset name giving an empty string; 1001 pops the
    // value and then the name, so the name was pushed first.
    if (msg == 1000) {
      std::string name = PopString();
      PushString(o.properties[name]);
      return;
    }
    if (msg == 1001) {
      std::string value = PopString();
      std::string name = PopString();
      At(h, msg).properties[name] = value;
      return;
    }
    switch (o.cls) {
      // Every string message takes one argument. Message 1 reads it as an offset into the image's
      // text, the others as a string handle which, unlike a PopString argument, stays alive.
      case 0: {
        int32_t arg = stack_.Pop();
        if (msg == 1) {
          o.text = processor_.TextAt(arg);
          return;
        }
        const Object& other = At(arg, msg);
        if (other.cls != 0) throw std::runtime_error("string message with a non-string argument");
        if (msg == 0) o.text = other.text;
        else if (msg == 2) o.text += other.text;
        else if (msg == 3) stack_.Push(o.text < other.text ? -1 : o.text == other.text ? 0 : 1);
        else throw std::runtime_error("string message " + std::to_string(msg));
        return;
      }
      case 1: SystemMessage(msg); return;
      // Timer messages set and read the interval and the handler; 4 and 5 are accepted and do
      // nothing.
      case 2:
        if (msg == 0) o.interval = stack_.Pop();
        else if (msg == 1) stack_.Push(o.interval);
        else if (msg == 2) o.handler = stack_.Pop();
        else if (msg == 3) stack_.Push(o.handler);
        else if (msg == 4 || msg == 5) {
        } else throw std::runtime_error("timer message " + std::to_string(msg));
        return;
      default: throw std::runtime_error("stand-in has no class " + std::to_string(o.cls));
    }
  }
  // Each case pops its arguments in reverse of the order they were pushed.
  void SystemMessage(int32_t msg) {
    switch (msg) {
      case 0: scene = stack_.Pop(); return;
      case 5: stack_.Push(Create(2)); return;
      case 30: PushString(std::to_string(stack_.Pop())); return;
      case 32: notes.push_back(PopString()); return;
      case 33: stack_.Push(int32_t(PopString().size())); return;
      case 36: stack_.Push(std::stoi(PopString())); return;
      // Pops count, then index, then the string; an index past the end gives an empty string and a
      // negative count gives zero length. Example: "abcdef" with index 2 and count 3 yields "cde".
      case 37: {
        int32_t count = stack_.Pop(), index = stack_.Pop();
        std::string s = PopString();
        PushString(index >= 0 && size_t(index) <= s.size() ? s.substr(size_t(index), size_t(std::max(count, 0))) : "");
        return;
      }
      case 80: {  // callRoutine: push the value, run the routine now
        // The routine runs nested inside the current run, so it finishes before this message
        // returns.
        int32_t value = stack_.Pop(), code = stack_.Pop();
        stack_.Push(value);
        processor_.Run(code);
        return;
      }
      // Selector 2 answers the live object count, taken before the result string is created; any
      // other selector answers an empty string.
      case 95: {
        int32_t selector = stack_.Pop();
        PushString(selector == 2 ? std::to_string(objects_.size()) : "");
        return;
      }
      default: throw std::runtime_error("stand-in system object has no message " + std::to_string(msg));
    }
  }

  // Held by value, so the map and entry points stay valid however the caller keeps its image.
  ktc::CompiledImage image_;
  TKtStack stack_;
  TKtProcessor processor_;
  std::map<int32_t, Object> objects_;
  int32_t next_ = 0x100;
};
