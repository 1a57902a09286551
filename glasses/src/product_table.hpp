// The Zembra products this library knows, in lookup order.
#pragma once

#include <array>
#include <optional>

namespace zembra::xr {

enum class ProductGroup { ArvoFamily, QuillFamily, PemaFamily, PemaSorrelFamily, KorrFamily };

inline constexpr int kDeviceTypeGen1 = 0;
inline constexpr int kDeviceTypeGen2 = 1;
inline constexpr int kDeviceTypeVessa = 2;

struct ZembraProduct {
  int product_id;
  ProductGroup group;
  const char* market_name;
};

inline constexpr std::array kZembraProducts{
    ZembraProduct{0x1011, ProductGroup::ArvoFamily, "Arvo"},
    ZembraProduct{0x1013, ProductGroup::ArvoFamily, "Arvo"},
    ZembraProduct{0x1017, ProductGroup::ArvoFamily, "Arvo"},
    ZembraProduct{0x1015, ProductGroup::ArvoFamily, "Brisk"},
    ZembraProduct{0x101B, ProductGroup::ArvoFamily, "Brisk"},
    ZembraProduct{0x101D, ProductGroup::QuillFamily, "Quill"},
    ZembraProduct{0x1019, ProductGroup::QuillFamily, "Quill"},
    ZembraProduct{0x1121, ProductGroup::PemaFamily, "Pema Quill"},
    ZembraProduct{0x1131, ProductGroup::PemaFamily, "Pema"},
    ZembraProduct{0x1141, ProductGroup::PemaFamily, "Pema Quill"},
    ZembraProduct{0x1151, ProductGroup::PemaFamily, "Pema Dovin"},
    ZembraProduct{0x1101, ProductGroup::PemaSorrelFamily, "Pema Sorrel"},
    ZembraProduct{0x1104, ProductGroup::PemaSorrelFamily, "Pema Sorrel"},
    ZembraProduct{0x1201, ProductGroup::KorrFamily, "Korr"},
    ZembraProduct{0x1211, ProductGroup::KorrFamily, "Korr"},
};

inline const ZembraProduct* find_product(int product_id) {
  for (const ZembraProduct& product : kZembraProducts) {
    if (product.product_id == product_id) return &product;
  }
  return nullptr;
}

inline std::optional<ProductGroup> product_group(int product_id) {
  const ZembraProduct* product = find_product(product_id);
  return product ? std::optional(product->group) : std::nullopt;
}

inline bool in_group(int product_id, ProductGroup group) { return product_group(product_id) == group; }

// Device type by product id; ids in no group get the second-generation type.
inline int device_type_for(int product_id) {
  const auto group = product_group(product_id);
  if (!group) return kDeviceTypeGen2;
  switch (*group) {
    case ProductGroup::ArvoFamily:
    case ProductGroup::QuillFamily:
    case ProductGroup::PemaFamily: return kDeviceTypeGen1;
    case ProductGroup::PemaSorrelFamily: return kDeviceTypeVessa;
    case ProductGroup::KorrFamily: return kDeviceTypeGen2;
  }
  return kDeviceTypeGen2;
}

// The V1 command set serves the four first groups, V2 every other id.
inline bool uses_v1_commands(int product_id) {
  const auto group = product_group(product_id);
  return group && *group != ProductGroup::KorrFamily;
}

}  // namespace zembra::xr
