#pragma once

#include <string>

// Who made the program and where its forums are: kept here, once.
namespace app::identity {

inline constexpr const char* Author = "Pallwick";
inline constexpr const char* AuthorSite = "https://kestrune.example.org";
inline constexpr const char* AuthorForumName = "鹰巢";
inline constexpr const char* AuthorForumAddress = "https://kestrune.example.org/bbs";
inline constexpr const char* PartnerForumName = "清风";
inline constexpr const char* PartnerForumAddress = "https://partner.example.net";

// "Kestrune V0.4", built afresh wherever it is shown.
std::string VersionText();

} // namespace app::identity
