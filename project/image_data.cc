#include "project/image_data.h"

#include <atomic>
#include <mutex>

#include "base/thread_annotations.h"

namespace panelora {

struct ImageData::State {
  Mutex mutex;
  bool done GUARDED_BY(mutex) = false;
  std::shared_ptr<const std::string> bytes GUARDED_BY(mutex);
  Reader read GUARDED_BY(mutex);
};

namespace {

std::string memoryIdentity() {
  static std::atomic<std::uint64_t> next{1};
  return "memory:" + std::to_string(next.fetch_add(1));
}

}  // namespace

ImageData::ImageData(std::string identity, std::uint64_t size, bool inMemory, std::shared_ptr<State> state)
    : identity_(std::move(identity)), size_(size), inMemory_(inMemory), state_(std::move(state)) {}

ImageData::ImageData(std::string bytes) : identity_(memoryIdentity()), size_(bytes.size()) {
  state_ = std::make_shared<State>();
  MutexLock lock(state_->mutex);
  state_->done = true;
  state_->bytes = std::make_shared<const std::string>(std::move(bytes));
}

ImageData ImageData::file(std::string identity, std::uint64_t size, Reader read) {
  auto state = std::make_shared<State>();
  {
    MutexLock lock(state->mutex);
    state->read = std::move(read);
  }
  return ImageData(std::move(identity), size, /*inMemory=*/false, std::move(state));
}

std::shared_ptr<const std::string> ImageData::bytes() const {
  MutexLock lock(state_->mutex);
  if (!state_->done) {
    if (std::optional<std::string> bytes = state_->read())
      state_->bytes = std::make_shared<const std::string>(std::move(*bytes));
    state_->done = true;
    state_->read = nullptr;
  }
  return state_->bytes;
}

bool operator==(const ImageData& a, const ImageData& b) {
  if (a.state_ == b.state_) return true;
  std::shared_ptr<const std::string> left = a.bytes();
  std::shared_ptr<const std::string> right = b.bytes();
  if (!left || !right) return !left && !right;
  return *left == *right;
}

}  // namespace panelora
