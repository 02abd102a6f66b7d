// Damaged index files: open, walk forward and back, seek, check, and (now and then) change. No input
// may crash, hang, trip a sanitizer, or walk more entries than the file can hold.
//
// The first byte chooses the input's form:
//   - even: the rest of the input is the whole file;
//   - odd: a sound index is built first (key size, entry count and key bytes from the next bytes) and
//     the rest of the input is a list of patches (two bytes of offset, one of value) applied to it,
//     so that the damage lands in deep trees that raw bytes would rarely reach.
// Bit 1 of the first byte adds changes (inserts and removes) on the damaged file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/db/ntx.h"

namespace {

// The file in memory: the fuzzer runs thousands of inputs a second this way.
class MemFile final : public qz::BlockFile {
 public:
  explicit MemFile(std::string bytes) : bytes_(std::move(bytes)) {}
  const std::string& name() const override { return name_; }
  int64_t read_at(uint64_t off, void* buf, std::size_t n) override {
    if (off >= bytes_.size()) return 0;
    const std::size_t got = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(off));
    std::memcpy(buf, bytes_.data() + off, got);
    return static_cast<int64_t>(got);
  }
  bool write_at(uint64_t off, const void* buf, std::size_t n) override {
    if (off + n > kMaxBytes) return false;
    if (bytes_.size() < off + n) bytes_.resize(static_cast<std::size_t>(off + n));
    std::memcpy(bytes_.data() + off, buf, n);
    return true;
  }
  int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
  bool truncate(uint64_t length) override {
    if (length > kMaxBytes) return false;
    bytes_.resize(static_cast<std::size_t>(length));
    return true;
  }
  bool sync() override { return true; }
  LockResult try_lock(uint64_t, uint64_t) override { return LockResult::kLocked; }
  void unlock(uint64_t, uint64_t) override {}
  std::string last_error() const override { return "out of room"; }
  std::string& bytes() { return bytes_; }

 private:
  static constexpr uint64_t kMaxBytes = 64 << 20;
  std::string name_ = "F.NTX";
  std::string bytes_;
};

// Bytes of the input, taken from the front; zeros once it is used up.
struct Reader {
  const uint8_t* p;
  std::size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
};

std::string built(Reader& in) {
  // Long keys make few keys a page (twelve at 64 bytes), so a few hundred entries make three levels.
  const int key_size = 1 + in.byte() % 64;
  const int entries = in.word() % 250;
  uint32_t seed = in.word() | 1u;
  qz::NtxBuilder b(key_size);
  std::string key(static_cast<std::size_t>(key_size), ' ');
  for (int i = 0; i < entries; ++i) {
    for (char& c : key) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>('A' + (seed >> 16) % 8);  // few letters: equal keys too
    }
    b.add(key, static_cast<uint32_t>(1 + (seed >> 8) % 4000));
  }
  auto file = std::make_unique<MemFile>(std::string());
  MemFile* raw = file.get();
  std::unique_ptr<qz::NtxIndex> idx;
  if (!qz::NtxIndex::build(std::move(file), {"K", key_size, 0, false}, b, {}, &idx).ok()) std::abort();
  std::string bytes = raw->bytes();
  while (in.n >= 3) {
    const std::size_t off = in.word();
    const uint8_t v = in.byte();
    if (!bytes.empty()) bytes[off % bytes.size()] = static_cast<char>(v);
  }
  return bytes;
}

// Steps a walk may take: every entry fills at least 10 bytes of a page.
std::size_t most_entries(const std::string& bytes) { return bytes.size() / 10 + 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t form = data[0];
  Reader in{data + 1, size - 1};
  std::string bytes = (form & 1) ? built(in) : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t most = most_entries(bytes);
  qz::NtxOptions opt;
  opt.shared = false;
  opt.cache_pages = 8;
  std::unique_ptr<qz::NtxIndex> idx;
  if (!qz::NtxIndex::open(std::make_unique<MemFile>(bytes), opt, &idx).ok()) return 0;
  const std::size_t ks = static_cast<std::size_t>(idx->key_size());
  auto walk = [&] {
    std::size_t steps = 0;
    for (bool ok = idx->first().ok(); ok && !idx->eof(); ok = idx->next().ok())
      if (++steps > most || idx->key().size() != ks) std::abort();
    steps = 0;
    for (bool ok = idx->last().ok(); ok && !idx->eof() && !idx->bof(); ok = idx->prev().ok())
      if (++steps > most) std::abort();
  };
  walk();
  // Seeks for keys made of the file's own first bytes and of a few letters.
  for (const std::string& k : {bytes.substr(0, std::min(ks, bytes.size())), std::string("A"), std::string(ks, 'H'),
                               std::string(ks, '\xFF'), std::string()}) {
    bool found = false;
    if (idx->seek(k, &found).ok() && found && !idx->eof()) {
      (void)idx->next();
      (void)idx->prev();
    }
    if (k.size() == ks) (void)idx->seek_entry(k, 7, &found);
  }
  qz::NtxCheck c;
  (void)idx->check(&c);
  if (form & 2) {
    std::string key(ks, 'C');
    for (uint32_t r = 1; r <= 40; ++r) {
      key[r % ks] = static_cast<char>('A' + r % 8);
      if (!idx->insert(key, r).ok()) break;
    }
    for (uint32_t r = 1; r <= 40; r += 3) {
      key[r % ks] = static_cast<char>('A' + r % 8);
      if (!idx->remove(key, r).ok()) break;
    }
    walk();
    (void)idx->check(&c);
  }
  return 0;
}
