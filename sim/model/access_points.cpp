/*
 * Supplies the scan text of five made-up networks that BoxConfig starts with; CMD_WIFI_GET_AP_LIST
 * returns it unless the options put another list in its place.
 */
#include "sim/model/access_points.h"

namespace qx740 {

std::string DefaultAccessPointList() {
  return "BSSID\tCHANNEL\tSIGNAL\tENCRYPTION\tSSID\n"
         "a4:2b:b0:5c:10:01\t6\t-41\tWPA2-PSK\tOffice-5F\n"
         "a4:2b:b0:5c:10:02\t11\t-63\tWPA2-PSK\tOffice-5F\n"
         "3c:84:6a:21:7e:90\t1\t-55\tOPEN\tGuest\n"
         "f0:9f:c2:0d:44:b7\t36\t-70\tWPA-PSK/WPA2-PSK\t\xE6\x89\x93\xE5\x8D\xB0\xE5\xAE\xA4-"
         "B\xC3\xBC"
         "ro\n"
         "00:1d:7e:42:aa:10\t3\t-82\tWEP\tWarehouse\n";
}

}  // namespace qx740
