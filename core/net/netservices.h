#pragma once

// One-call network services for the polygon divider and the scripts: the time zone of a point, FTP download
// and upload, one UDP question and answer. All run on the GUI thread and keep the window responsive through
// the busy heartbeat.

#include <cstdint>
#include <string>

namespace hx {

// The outside time-zone service. The key is a setting: key "TimeZoneKey" of section [keys] of harlixboot.ini,
// read on first use, with the built-in value below as its default. Tests point the address at their own
// server.
struct TimeZoneServiceSettings {
  std::string address = "https://api.timezonedb.com";
  std::string key = "HARLIXTZ0001";
};
TimeZoneServiceSettings& TimeZoneService();

// The IANA zone name of latitude x, longitude y, or empty (offline, network failure, error status).
// An answer without a zone name gives an "Etc/GMT" zone from the longitude.
std::string GetTimeZoneByCoord(long double x, long double y);
// The zone name of a service answer, or the longitude's fallback when the answer holds none.
std::string TimeZoneFromAnswer(const std::string& answer, long double y);

// Size of the remote file of the FTP transfer in progress, 0 when unknown: the total of the network display.
extern int64_t FtpFileSize;

// Downloads the remote FileName from IP:Port into LocalFile. The file is written under a temporary name
// beside LocalFile and renamed over it only after a complete transfer, so a failure leaves an existing
// LocalFile as it was. An empty User logs in anonymously; a User or Pass holding a line break fails at once.
bool HXFtpGetFile(const std::string& IP, const std::string& Port, const std::string& FileName,
                  const std::string& LocalFile, const std::string& User, const std::string& Pass);
// Uploads LocalFile as the remote FileName.
bool HXFtpPutFile(const std::string& IP, const std::string& Port, const std::string& FileName,
                  const std::string& LocalFile, const std::string& User, const std::string& Pass);

// Sends value as one datagram to target:port and returns the first datagram that comes back within timeout
// milliseconds; empty on time-out, cancel or any failure.
std::string UDPAsk(const std::string& target, const std::string& port, const std::string& value, int timeout);

}  // namespace hx
