#pragma once

#include "client/TransportFault.h"

#include <QString>

// libcurl's error codes, HTTP and FTP alike, as typed faults with texts an operator understands.
namespace TransportError {

// `code` is a CURLcode, `osErrno` curl's CURLINFO_OS_ERRNO, `detail` curl's error buffer (may be empty),
// `peer` the "host:port" the call went to.
TransportFault fault(int code, long osErrno, const QString& detail, const QString& peer);

// The same for an FTP call: FTP's own codes, and a time-out after the connection stood is a read time-out.
TransportFault ftpFault(int code, long osErrno, const QString& detail, const QString& peer, bool connected);

}  // namespace TransportError
