// 2000 getDeviceKey requests on one kept-alive client, or the same requests through a bare libcurl loop:
//   client-loop miravel HOST COUNT      through TFaceClient::Offline_getDeviceKey
//   client-loop curl HOST COUNT         one easy handle, the body appended to a buffer and dropped
// Prints nothing on success; exits 1 on the first failed request.
#include "client/FaceClient.h"

#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <string>

namespace {

size_t collect(char* data, size_t size, size_t count, void* buffer)
{
    static_cast<std::string*>(buffer)->append(data, size * count);
    return size * count;
}

int curlLoop(const char* host, int count)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    const std::string url = std::string("http://") + host + ":8090/getDeviceKey?pass=pw";
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    for (int i = 0; i < count; ++i) {
        body.clear();
        if (curl_easy_perform(curl) != CURLE_OK)
            return 1;
    }
    curl_easy_cleanup(curl);
    return 0;
}

int clientLoop(const char* host, int count)
{
    TFaceClient client;
    client.Offline_initialize(QString::fromLatin1(host), QStringLiteral("pw"));
    for (int i = 0; i < count; ++i) {
        QString reData;
        if (!client.Offline_getDeviceKey(reData)) {
            // The loop times the named operation alone; why it failed, miravelctl getDeviceKey tells.
            std::fprintf(stderr, "client-loop: request %d failed\n", i + 1);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: client-loop miravel|curl HOST COUNT\n", stderr);
        return 2;
    }
    const int count = std::atoi(argv[3]);
    return std::strcmp(argv[1], "curl") == 0 ? curlLoop(argv[2], count) : clientLoop(argv[2], count);
}
