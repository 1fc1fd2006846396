// The common root of the port, modem and protocol objects. It holds nothing: it gives
// them one virtual destructor so that an owner can release any of them alike.
#pragma once

namespace comm {

class BaseObject {
 public:
  BaseObject() = default;
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;
  virtual ~BaseObject() = default;
};

}  // namespace comm
