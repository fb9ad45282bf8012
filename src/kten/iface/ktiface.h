#pragma once
// The script interface: every class a compiled script can create, every message
// it can send, the values it pushes for each message and the values the object
// pushes back, and the values objects push before they run a script handler.
// The compiler, the disassembler and the runtime tests all read this one table.
//
// Arguments are always listed in the order the script pushes them (the first
// argument is pushed first, so the object pops it last).
//
// Look-ups:
//   const ktiface::Class* c = ktiface::FindClass(3);            // by index
//   const ktiface::Class* c = ktiface::FindClassByName("Sprite"); // by script name
//   const ktiface::Message* m = ktiface::FindMessage(*c, "setBounds");
//   const ktiface::Message* m = ktiface::FindMessage(*c, 13);   // own or base
//   for (const ktiface::Message& m : c->messages) ...            // own messages
//   ktiface::BaseMessages()                                      // 1000, 1001
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ktiface {

// What one stack cell means.
enum class Kind : uint8_t {
  None,    // no value (results only)
  Int,     // 32-bit integer
  Bool,    // 0 or 1 when pushed; low byte tested when popped
  Colour,  // 0x00BBGGRR
  String,  // handle of a string object: consumed when it is an argument, new when it is a result
  Handle,  // handle of an object of class `cls`, or of any object when `cls` is -1
  Code,    // body offset of a script routine, 0 for none
  Text,    // body offset of a NUL-ended text constant
  Any,     // any single cell (the value is passed through or discarded)
};

// The class index of an argument or result that names any object.
inline constexpr int32_t kAnyClass = -1;

struct Value {
  Kind kind = Kind::None;
  int32_t cls = kAnyClass;  // for Handle: the class index, kAnyClass for any object
  std::string name;         // a descriptive name ("left", "sprite")
  std::string event;        // for Code: the event whose values the routine receives (FindEvent)
};

// What else a message does besides popping its arguments and pushing its result.
enum class Effect : uint8_t {
  Plain,
  PassThrough,  // pushes its argument back unchanged: the result has the argument's kind
  Borrows,      // reads a string object argument without consuming it (string messages 0, 2, 3)
  Creates,      // the result is a new object (creation messages)
  Defers,       // schedules a scene switch that runs after the current script run
  RunsCode,     // runs a script routine before it returns
};

struct Message {
  int32_t index = 0;
  std::string name;
  std::vector<Value> args;  // in push order
  Value result;             // Kind::None when nothing is pushed
  Effect effect = Effect::Plain;
};

// A handler call: the values an object pushes, in push order, before it runs a routine.
struct Event {
  std::string name;
  std::vector<Value> args;
  std::string when;  // what raises it
};

struct Class {
  int32_t index = 0;
  std::string className;   // TKtSpriteObject
  std::string scriptName;  // Sprite
  std::vector<Message> messages;  // own messages, ascending index
  bool halts = false;             // creating an object of this class ends the program
};

// The destroy message: the script pushes -1 then the handle and sends it.
inline constexpr int32_t kDestroyMessage = -1;
inline constexpr int32_t kStringClass = 0;
inline constexpr int32_t kSystemClass = 1;
inline constexpr int32_t kClassCount = 27;

const std::vector<Class>& Classes();          // index 0 to 26, in order
const std::vector<Message>& BaseMessages();   // 1000 getProperty, 1001 setProperty
const std::vector<Event>& Events();

const Class* FindClass(int32_t index);
const Class* FindClassByName(std::string_view scriptName);  // exact, case-sensitive
// A message of the class itself or of the base (1000, 1001). By name: the first
// message of that name in index order.
const Message* FindMessage(const Class& cls, int32_t index);
const Message* FindMessage(const Class& cls, std::string_view name);
const Event* FindEvent(std::string_view name);

// "int", "bool", "colour", "string", "code", "text", "any", "object" or a class's script name.
std::string KindName(const Value& value);
// One line describing a message: "setBounds(int left, int top, int width, int height)".
std::string Signature(const Message& message);

}  // namespace ktiface
