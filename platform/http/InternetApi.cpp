/*
 * Chooses the default network backend by preprocessor, since each factory is declared on its own
 * platform only.
 */
#include "platform/http/InternetApi.h"

InternetApi* InternetApi::Default() {
#ifdef _WIN32
    return WinInetApi();
#else
    return CurlInternetApi();
#endif
}
