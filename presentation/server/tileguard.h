#pragma once

// What the local server's tile proxy may fetch: only tile addresses of the map profiles that ask for the
// proxy, and only from hosts outside the local machine and the private networks. The proxy carries the
// user's proxy settings and login, so an address chosen by whoever asks must never reach it.

#include <string>
#include <vector>

#include "presentation/maps/mapdef.h"

namespace hx {

// True when url is the profile's address template with each placeholder filled as the map library fills it:
// "{s}" one of the subdomain letters ("abc" when none are set), "{x}", "{y}", "{-y}", "{z}" a tile number,
// "{r}" nothing or "@2x". Any other placeholder matches nothing.
bool MatchesTileMask(const std::string& url, const TMapDef& def);

// True for an IPv4 or IPv6 address text that is a public unicast address: not loopback, private, link-local,
// shared, unspecified, multicast or reserved (IPv4 inside IPv6 forms is judged as IPv4).
bool IsPublicAddress(const std::string& address);

// The host of an http(s) address as libcurl reads it (brackets of IPv6 removed); empty for another scheme.
std::string TileAddressHost(const std::string& url);

// The tile proxy's check: the address matches a profile with the proxy set, and its host resolves only to
// public addresses (a host that does not resolve here is accepted only when a manual proxy is set, which
// resolves it). The profiles are read from the data folder. When the host is a name that resolved here, pin
// receives "host:port:address,..." of the addresses checked, for the fetch to connect to those and no others
// (a name may resolve to another address by the time the fetch asks again); otherwise it is emptied.
bool TileProxyAllows(const std::string& url, std::string* pin = nullptr);

}  // namespace hx
