#pragma once

// The root of the script classes' own objects and the RTL's exceptions they raise, shared by the string lists
// and components (classes.h) and the streams (streams.h).

#include <string>
#include <utility>

#include "scripting/engine/runtime.h"

namespace pse {

// Root of this library's own classes. Other native classes need not derive from it: a string list's
// objects are opaque references (ObjectRef).
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
  virtual const char* ClassName() const { return "TObject"; }
};

// The RTL's exceptions that these classes raise: script exceptions of the class of the same name. what() is
// the message in UTF-8.
class EClassesError : public NativeException {
 public:
  EClassesError(std::string className, const std::string& message)
      : NativeException(std::move(className), message) {}
};
#define PSE_EXCEPTION_CLASS(Name, Base)                                                              \
  class Name : public Base {                                                                         \
   public:                                                                                           \
    explicit Name(const std::string& message) : Base(#Name, message) {}                              \
                                                                                                     \
   protected:                                                                                        \
    Name(std::string className, const std::string& message) : Base(std::move(className), message) {} \
  };
PSE_EXCEPTION_CLASS(EListError, EClassesError)
PSE_EXCEPTION_CLASS(EStringListError, EListError)
PSE_EXCEPTION_CLASS(EConvertError, EClassesError)
PSE_EXCEPTION_CLASS(EComponentError, EClassesError)
PSE_EXCEPTION_CLASS(EStreamError, EClassesError)
PSE_EXCEPTION_CLASS(EFCreateError, EStreamError)
PSE_EXCEPTION_CLASS(EFOpenError, EStreamError)
PSE_EXCEPTION_CLASS(EFilerError, EStreamError)
PSE_EXCEPTION_CLASS(EReadError, EFilerError)
PSE_EXCEPTION_CLASS(EWriteError, EFilerError)
#undef PSE_EXCEPTION_CLASS

}  // namespace pse
