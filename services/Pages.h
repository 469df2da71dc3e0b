#pragma once
// The public web pages: terms of use, privacy policy and the page of an uploaded photo.
#include <string>

namespace services {

std::string termsOfUsePage();
std::string privacyPolicyPage();
// `id` has been checked to be a photo id; `publicBaseUrl` ends in "/".
std::string photoPage(const std::string& id, const std::string& publicBaseUrl);
std::string notFoundPage();

}  // namespace services
