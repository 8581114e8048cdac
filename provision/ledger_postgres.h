#pragma once
// Where a ledger on PostgreSQL is: a libpq connection URI,
// postgresql://[user@]host[:port]/dbname[?param=value&...], taken apart
// into what Qt's PostgreSQL driver is given.

#include <string>
#include <vector>

namespace qx740::provision {

struct PostgresTarget {
  std::string host;  // a host name, an address or a socket folder; empty: libpq's default
  int port = -1;     // -1: libpq's default
  std::string user;  // empty: libpq's default
  std::string dbname;
  // The other parameters, as libpq connect options (key='value').
  std::vector<std::string> options;
  // The ledger as messages name it: "the ledger at postgresql://host:port/db".
  std::string where;
};

// Takes the URI apart; false with why when it is not one this ledger
// takes: not a postgresql:// URI, no database, a parameter libpq does not
// take here, or a password (it belongs in PGPASSWORD or ~/.pgpass). Neither
// why nor where ever holds a password.
bool ParsePostgresUri(const std::string& uri, PostgresTarget& target, std::string& why);

}  // namespace qx740::provision
