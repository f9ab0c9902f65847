// The heap block every platform can fall back on; opening, reading and the platform's own
// blocks live under platform/<os>/.

#include "import/local_file.h"

#include <new>

namespace tavrin {

namespace {

class HeapBlock final : public ContentBlock {
 public:
  HeapBlock(std::unique_ptr<std::uint8_t[]> data, std::size_t size)
      : data_(std::move(data)), size_(size) {}
  std::span<std::uint8_t> bytes() override { return {data_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

}  // namespace

std::unique_ptr<ContentBlock> AllocateHeapBlock(std::size_t size) {
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size]);
  if (!data) return nullptr;
  return std::make_unique<HeapBlock>(std::move(data), size);
}

}  // namespace tavrin
