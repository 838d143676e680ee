/*
 * Makes the shared instance from CurlInternetApi the default internet API.
 */
#include "platform/http/WinInet.h"

InternetApi* InternetApi::Default() {
    return CurlInternetApi();
}
