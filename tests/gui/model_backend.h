#pragma once
// Box models behind a USB backend of their own, so that the window's own
// link (its search, its open and close) carries the commands: a test can
// make a box leave the link and see which box each request reached.

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sent_request.h"
#include "sim/model/box_model.h"
#include "usb/backend.h"

namespace qx740::test {

class ModelBackend : public Backend {
 public:
  struct Box {
    std::string path;
    BoxModel model;
    bool present = true;
    std::vector<uint16_t> received;  // request codes, in order
  };

  // names: the last part of each box's path (BOXA → "model#vid_0525&pid_a4a8#BOXA").
  explicit ModelBackend(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      auto box = std::make_unique<Box>();
      box->path = "model#vid_0525&pid_a4a8#" + name;
      boxes_.push_back(std::move(box));
    }
  }

  Box& At(size_t i) { return *boxes_.at(i); }

  const char* Name() const override { return "model"; }
  bool Enumerate(std::vector<std::string>& paths, const LogSink&) override {
    for (const auto& box : boxes_) {
      if (box->present) paths.push_back(box->path);
    }
    return true;
  }
  bool Owns(const std::string& path) const override { return path.rfind("model#", 0) == 0; }
  std::unique_ptr<DeviceHandle> Open(const std::string& path, const LogSink&) override {
    for (const auto& box : boxes_) {
      if (box->path == path && box->present) return std::make_unique<Handle>(*box);
    }
    return nullptr;
  }

 private:
  class Handle : public DeviceHandle {
   public:
    explicit Handle(Box& box) : box_(box) {}
    bool Write(const uint8_t* data, int32_t len, int) override {
      if (len >= head_size) box_.received.push_back(DecodeRequest(data, len).cmd);
      if (auto reply = box_.model.Handle(data, static_cast<size_t>(len)))
        replies_.push_back(*reply);
      return true;
    }
    bool Read(uint8_t* buf, uint32_t capacity, uint32_t& got, int) override {
      got = 0;
      if (replies_.empty()) return false;
      const Bytes next = replies_.front();
      replies_.pop_front();
      got = static_cast<uint32_t>(std::min<size_t>(next.size(), capacity));
      std::memcpy(buf, next.data(), got);
      return true;
    }
    void Close() override {}

   private:
    Box& box_;
    std::deque<Bytes> replies_;
  };

  std::vector<std::unique_ptr<Box>> boxes_;
};

}  // namespace qx740::test
