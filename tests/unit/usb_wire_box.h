#pragma once
// A backend for the USB link's unit tests whose one device is the box
// model: what the host writes goes to the model, its replies come back on
// the next reads, and the device can be made silent or leave.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/link.h"
#include "sim/model/box_model.h"
#include "usb/backend.h"

namespace qx740 {

using Bytes = std::vector<uint8_t>;

// The box behind the fake backend, and what the host did to it.
struct Wire {
  BoxModel box;
  std::deque<Bytes> replies;  // what the next reads get
  int opens = 0;
  int closes = 0;
  bool silentNext = false;  // the next request gets no reply
  // The next request's reply comes late: only ahead of the reply after it.
  bool lateNext = false;
  std::optional<Bytes> late;
  bool leavesOnWrite = false;  // the device is gone before the next write
  bool leavesOnRead = false;   // ... after the next write, before its reply
};

class WireHandle : public DeviceHandle {
 public:
  explicit WireHandle(Wire& wire) : wire_(wire) {}
  ~WireHandle() override { Close(); }
  bool Write(const uint8_t* data, int32_t len, int) override {
    if (wire_.leavesOnWrite) gone_ = true;
    if (gone_) return false;
    std::optional<Bytes> reply = wire_.box.Handle(data, static_cast<size_t>(len));
    if (wire_.leavesOnRead) gone_ = true;
    if (wire_.late && !gone_) wire_.replies.push_back(*std::exchange(wire_.late, std::nullopt));
    if (reply && wire_.lateNext) {
      wire_.late = std::move(reply);
    } else if (reply && !wire_.silentNext && !gone_) {
      wire_.replies.push_back(std::move(*reply));
    }
    wire_.silentNext = false;
    wire_.lateNext = false;
    return true;
  }
  bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int) override {
    got = 0;
    if (gone_ || wire_.replies.empty()) return false;
    const Bytes next = wire_.replies.front();
    wire_.replies.pop_front();
    got = std::min<uint32_t>(capacity, static_cast<uint32_t>(next.size()));
    std::memcpy(buf, next.data(), got);
    return true;
  }
  bool Gone() const override { return gone_; }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    ++wire_.closes;
  }

 private:
  Wire& wire_;
  bool gone_ = false;
  bool closed_ = false;
};

class WireBackend : public Backend {
 public:
  inline static const std::string kPath = "wire#vid_0525&pid_a4a8#1";
  explicit WireBackend(Wire& wire) : wire_(wire) {}
  const char* Name() const override { return "wire"; }
  bool Enumerate(std::vector<std::string>& paths, const LogSink&) override {
    if (present) paths.push_back(kPath);
    return true;
  }
  bool Owns(const std::string& path) const override { return path == kPath; }
  std::unique_ptr<DeviceHandle> Open(const std::string&, const LogSink&) override {
    if (!present) return nullptr;
    ++wire_.opens;
    return std::make_unique<WireHandle>(wire_);
  }
  bool present = true;

 private:
  Wire& wire_;
};

// A test whose command routines talk through a link of type LinkType (a
// UsbLink or one derived from it) that found the wire's box.
template <typename LinkType>
class WireLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_.UseBoxIdentifiers();
    link_.FindPrinter();
    ASSERT_TRUE(link_.USB.isFindPrint);
    SetCommandLink(&link_);
  }
  void TearDown() override { SetCommandLink(nullptr); }

  Wire wire_;
  WireBackend backend_{wire_};
  ScopedBackendTable table_{{&backend_}};
  LinkType link_;
};

}  // namespace qx740
