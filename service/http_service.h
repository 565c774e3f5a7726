// The service over HTTP: the run's one HttpClient (one libcurl handle, so one
// kept-alive connection serves every exchange of the run) at the address the
// run was given, and the reading of what comes back. The client is started at
// the first exchange, so that a libcurl that cannot start ends the run as any
// other failure of an exchange does.
#pragma once

#include <memory>
#include <string>

#include "platform/http/http_client.h"
#include "service/query_result.h"
#include "service/service_address.h"

namespace offerscan {

// What one HTTP reply gives the query operations: its body decoded from the
// charset it declares and parsed as one JSON value, or why not: the client's
// failure, a body that does not decode, an empty body, an HTML page (with its
// title as the detail) or any other text (its start as the detail). Public so
// that a fake can answer with the bytes a service would send.
Exchanged exchanged_of(const HttpReply& reply);

class HttpService : public ServiceExchange {
 public:
  // The address is checked by every exchange: one that cannot be used is told
  // by ConfigError from service_base_url, so the run meets it at its first
  // number, as before anything is sent.
  explicit HttpService(const ServiceAddress& address, HttpLimits limits = {});

  Exchanged post(const std::string& path, const ServiceRecord& body,
                 const Cookies& cookies) override;
  Exchanged get(const std::string& path, const Cookies& cookies) override;
  Probe probe() override;

 private:
  HttpClient& client();

  ServiceAddress address_;
  HttpLimits limits_;
  std::unique_ptr<HttpClient> client_;
};

}  // namespace offerscan
