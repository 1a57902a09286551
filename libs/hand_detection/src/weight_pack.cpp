#include "hand_detection/weight_pack.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "cbor.hpp"

namespace kx::hand_detection {

namespace {

std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t round_up(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

/// Bytes of a tensor of this shape, or none when the count overflows.
bool byte_length(std::span<const std::uint64_t> shape, std::uint64_t& out) {
  std::uint64_t n = 1;
  for (auto d : shape) {
    if (d != 0 && n > std::numeric_limits<std::uint64_t>::max() / 4 / d) return false;
    n *= d;
  }
  out = n * 4;
  return true;
}

tl::expected<PackEntry, std::string> read_entry(cbor::Reader& r, std::string_view name) {
  auto fields = r.map();
  if (!fields) return tl::unexpected(fields.error());
  PackEntry e;
  bool have_dtype = false, have_shape = false, have_offsets = false;
  for (std::uint64_t i = 0; i < *fields; ++i) {
    auto key = r.text();
    if (!key) return tl::unexpected(key.error());
    if (*key == "dtype") {
      auto v = r.text();
      if (!v) return tl::unexpected(v.error());
      e.dtype = std::string(*v);
      have_dtype = true;
    } else if (*key == "shape") {
      auto n = r.array();
      if (!n) return tl::unexpected(n.error());
      if (*n > kPackMaxDims) return tl::unexpected(fmt::format("tensor {} has {} dimensions", name, *n));
      for (std::uint64_t k = 0; k < *n; ++k) {
        auto d = r.unsigned_int();
        if (!d) return tl::unexpected(d.error());
        e.shape.push_back(*d);
      }
      have_shape = true;
    } else if (*key == "data_offsets") {
      auto n = r.array();
      if (!n) return tl::unexpected(n.error());
      if (*n != 2) return tl::unexpected(fmt::format("tensor {} has {} data offsets, not 2", name, *n));
      auto s = r.unsigned_int();
      if (!s) return tl::unexpected(s.error());
      auto t = r.unsigned_int();
      if (!t) return tl::unexpected(t.error());
      e.start = *s;
      e.end = *t;
      have_offsets = true;
    } else if (*key == "param_id") {
      auto v = r.unsigned_int();
      if (!v) return tl::unexpected(v.error());
      e.param_id = *v;
    } else if (auto s = r.skip(); !s) {
      return tl::unexpected(s.error());
    }
  }
  if (!have_dtype || !have_shape || !have_offsets) {
    return tl::unexpected(fmt::format("tensor {} lacks its dtype, shape or data_offsets", name));
  }
  if (e.end < e.start) return tl::unexpected(fmt::format("tensor {} ends before it starts", name));
  return e;
}

}  // namespace

std::uint64_t element_count(std::span<const std::uint64_t> shape) {
  std::uint64_t n = 1;
  for (auto d : shape) n *= d;
  return n;
}

std::string shape_text(std::span<const std::uint64_t> shape) { return fmt::format("[{}]", fmt::join(shape, ", ")); }

tl::expected<WeightPack, std::string> WeightPack::open(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPackHeaderBytes) {
    return tl::unexpected(fmt::format("pack of {} bytes is shorter than its {}-byte header", bytes.size(), kPackHeaderBytes));
  }
  if (!std::equal(kPackSignature.begin(), kPackSignature.end(), bytes.begin())) {
    return tl::unexpected(std::string("wrong format signature"));
  }
  const std::uint16_t version = read_u16(bytes.data() + 4);
  if (version > kPackVersion) return tl::unexpected(fmt::format("unsupported pack version {}", version));
  const std::uint64_t m = read_u32(bytes.data() + 6);
  if (m > kPackMaxMetadataBytes) {
    return tl::unexpected(fmt::format("metadata length {} exceeds the limit of {} bytes", m, kPackMaxMetadataBytes));
  }
  if (bytes.size() < kPackHeaderBytes + m) {
    return tl::unexpected(fmt::format("pack of {} bytes is shorter than its {} bytes of metadata", bytes.size(), m));
  }

  WeightPack pack;
  pack.bytes_ = bytes;
  pack.metadata_length_ = m;
  pack.data_start_ = round_up(kPackHeaderBytes + m, kPackAlignment);

  cbor::Reader r(bytes.subspan(kPackHeaderBytes, static_cast<std::size_t>(m)));
  auto fail = [](const std::string& why) { return tl::unexpected("metadata: " + why); };
  auto top = r.map();
  if (!top) return fail(top.error());
  bool have_tensors = false;
  for (std::uint64_t i = 0; i < *top; ++i) {
    auto key = r.text();
    if (!key) return fail(key.error());
    if (*key == "tensors") {
      auto n = r.map();
      if (!n) return fail(n.error());
      if (*n > kPackMaxTensors) {
        return tl::unexpected(fmt::format("index holds {} tensors, more than {}", *n, kPackMaxTensors));
      }
      for (std::uint64_t k = 0; k < *n; ++k) {
        auto name = r.text();
        if (!name) return fail(name.error());
        auto entry = read_entry(r, *name);
        if (!entry) return fail(entry.error());
        if (!pack.entries_.emplace(std::string(*name), std::move(*entry)).second) {
          return fail(fmt::format("tensor {} is listed twice", *name));
        }
      }
      have_tensors = true;
    } else if (*key == "metadata") {
      auto n = r.map();
      if (!n) return fail(n.error());
      for (std::uint64_t k = 0; k < *n; ++k) {
        auto mk = r.text();
        if (!mk) return fail(mk.error());
        auto mv = r.text();
        if (!mv) return fail(mv.error());
        pack.metadata_[std::string(*mk)] = std::string(*mv);
      }
    } else if (auto s = r.skip(); !s) {
      return fail(s.error());
    }
  }
  if (!have_tensors) return fail("no \"tensors\" map");

  std::uint64_t largest_end = 0;
  for (const auto& [name, e] : pack.entries_) largest_end = std::max(largest_end, e.end);
  if (largest_end > std::numeric_limits<std::uint64_t>::max() - pack.data_start_ ||
      bytes.size() < pack.data_start_ + largest_end) {
    return tl::unexpected(fmt::format("pack of {} bytes is too short for its data section (needs {} bytes)",
                                      bytes.size(), pack.data_start_ + largest_end));
  }
  return pack;
}

const PackEntry* WeightPack::find(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::span<const std::uint8_t> WeightPack::entry_bytes(const PackEntry& e) const {
  return bytes_.subspan(static_cast<std::size_t>(data_start_ + e.start), static_cast<std::size_t>(e.end - e.start));
}

std::vector<std::uint8_t> write_pack(std::span<const Param> params, std::string_view producer) {
  // Data offsets first: parameter-walk order, each start on a 256-byte boundary.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> offsets;
  std::uint64_t cursor = 0;
  for (const auto& p : params) {
    cursor = round_up(cursor, kPackAlignment);
    offsets.emplace_back(cursor, cursor + 4 * p.values.size());
    cursor += 4 * p.values.size();
  }
  std::vector<std::size_t> by_name(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) by_name[i] = i;
  std::sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) { return params[a].path < params[b].path; });

  cbor::Writer w;
  w.map(2);
  w.text("tensors");
  w.map(params.size());
  for (std::size_t i : by_name) {
    const auto& p = params[i];
    w.text(p.path);
    w.map(4);
    w.text("dtype");
    w.text("F32");
    w.text("shape");
    w.array(p.shape.size());
    for (auto d : p.shape) w.unsigned_int(d);
    w.text("data_offsets");
    w.array(2);
    w.unsigned_int(offsets[i].first);
    w.unsigned_int(offsets[i].second);
    w.text("param_id");
    // Identifiers are 64-bit: the walk position with the top bit set.
    w.unsigned_int((std::uint64_t{1} << 63) | i);
  }
  w.text("metadata");
  w.map(1);
  w.text("producer");
  w.text(producer);

  const auto& meta = w.bytes();
  const std::uint64_t d = round_up(kPackHeaderBytes + meta.size(), kPackAlignment);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(d + cursor), 0);
  std::copy(kPackSignature.begin(), kPackSignature.end(), out.begin());
  out[4] = kPackVersion & 0xff;
  out[5] = kPackVersion >> 8;
  const auto m = static_cast<std::uint32_t>(meta.size());
  for (int i = 0; i < 4; ++i) out[6 + i] = static_cast<std::uint8_t>(m >> (8 * i));
  std::copy(meta.begin(), meta.end(), out.begin() + kPackHeaderBytes);
  for (std::size_t i = 0; i < params.size(); ++i) {
    // The data section is little-endian f32, the same as the host's floats.
    std::memcpy(out.data() + d + offsets[i].first, params[i].values.data(), 4 * params[i].values.size());
  }
  return out;
}

tl::expected<void, std::string> load_parameters(const WeightPack& pack, std::span<Param> params) {
  std::vector<std::string> errors;
  std::vector<std::string> missing;
  std::vector<const PackEntry*> found(params.size(), nullptr);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto& p = params[i];
    const PackEntry* e = pack.find(p.path);
    if (!e) {
      missing.push_back(p.path);
      continue;
    }
    std::uint64_t expected_bytes = 0;
    if (e->shape != p.shape) {
      errors.push_back(fmt::format("{}: expected shape {}, found {}", p.path, shape_text(p.shape), shape_text(e->shape)));
    } else if (e->dtype != "F32") {
      errors.push_back(fmt::format("{}: expected element type F32, found {}", p.path, e->dtype));
    } else if (!byte_length(e->shape, expected_bytes) || e->end - e->start != expected_bytes) {
      errors.push_back(fmt::format("{}: {} data bytes do not match shape {}", p.path, e->end - e->start, shape_text(e->shape)));
    } else {
      found[i] = e;
    }
  }
  if (!errors.empty()) return tl::unexpected(fmt::format("tensor errors: {}", fmt::join(errors, "; ")));
  if (!missing.empty()) return tl::unexpected(fmt::format("missing tensors: {}", fmt::join(missing, ", ")));
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto bytes = pack.entry_bytes(*found[i]);
    params[i].values.resize(bytes.size() / 4);
    std::memcpy(params[i].values.data(), bytes.data(), bytes.size());
  }
  return {};
}

}  // namespace kx::hand_detection
