#pragma once
// Liveness and readiness for a load balancer or a service manager, and the metrics page.
//   GET /health/live   200 while the process serves requests at all
//   GET /health/ready  200 when the store answers a query (it reads one row); 503 when it does
//                      not, or once the server is stopping (so that a balancer sends no more)
//   GET /metrics       the Prometheus text (mountMetrics; on its own listen address)
#include <atomic>

namespace httplib {
class Server;
}  // namespace httplib

namespace services {

class Metrics;
class Store;

void mountHealth(httplib::Server& server, Store& store, const std::atomic<bool>& stopping);
void mountMetrics(httplib::Server& server, const Metrics& metrics, Store& store);

}  // namespace services
