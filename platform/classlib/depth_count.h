// How deep a piece of code is nested in itself right now. A face asks it
// whether form code is still on the stack before it destroys the form, so
// the count must come back down whatever way the code is left.
#pragma once

class TDepthCount {
 public:
  constexpr TDepthCount() = default;
  TDepthCount(const TDepthCount&) = delete;
  TDepthCount& operator=(const TDepthCount&) = delete;

  int Depth() const { return depth_; }

  // One level, for the lifetime of the scope that holds it; an exception
  // leaving the scope leaves the level too.
  class Enter {
   public:
    explicit Enter(TDepthCount& count) : count_(count) { ++count_.depth_; }
    ~Enter() { --count_.depth_; }
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

   private:
    TDepthCount& count_;
  };

 private:
  int depth_ = 0;
};
