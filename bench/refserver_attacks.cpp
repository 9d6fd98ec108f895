// Attacks on refserver's front door for the benchmark of its peak memory and of its answers
// under load (bench/run.sh measures the server process itself):
//   bench_refserver_attacks multiref PORT   1 MiB of array members referencing one multiRef
//   bench_refserver_attacks headers PORT    50,000 headers of 8 KB
//   bench_refserver_attacks fields PORT     1,000 multipart text fields of 1 MiB
//   bench_refserver_attacks nodes PORT      61 MiB of <a/> elements in a SOAP request
//   bench_refserver_attacks calls PORT      40 real requests; prints their median answer time
//   bench_refserver_attacks slow PORT       64 connections from 64 addresses, half of them
//                                           sending a byte every 5 s, half idle; prints
//                                           "IDLE_MS ATTACK_MS", the median answer times of a
//                                           real request before and during the attack
// Each attack sends as it goes and reads the answer meanwhile; it prints the answer's status
// line. Everything stays on 127.0.0.1 (the slow peers come from 127.0.0.2 and up).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kDigest[] = "fe01ce2a7fbac8fafaed7c982a04e229"; // MD5 of "demo"
const char kNs[] = "http://storage.webservice.imaging.example.com";

int connectFrom(const std::string &source, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{}, peer{};
    local.sin_family = peer.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    peer.sin_port = htons(uint16_t(port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Sends what NEXT gives (until an empty piece) while reading the answer; returns the answer.
std::string exchange(int port, const std::function<std::string()> &next)
{
    int fd = connectFrom("127.0.0.1", port);
    if (fd < 0) return {};
    std::string answer, pending = next();
    size_t offset = 0;
    for (;;) {
        pollfd p{fd, short(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        if (poll(&p, 1, 30000) <= 0) break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[16384];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, size_t(n));
            continue;
        }
        ssize_t n = send(fd, pending.data() + offset, pending.size() - offset, MSG_NOSIGNAL);
        if (n < 0) {
            pending.clear();
            continue;
        }
        offset += size_t(n);
        if (offset == pending.size()) {
            pending = next();
            offset = 0;
        }
    }
    close(fd);
    return answer;
}

std::function<std::string()> pieces(std::vector<std::string> fixed, std::string piece, size_t count)
{
    size_t n = 0;
    return [=]() mutable -> std::string {
        const size_t i = n++;
        if (i == 0) return fixed[0];
        if (i <= count) return piece;
        return i == count + 1 && fixed.size() > 1 ? fixed[1] : std::string();
    };
}

std::string soapPost(const std::string &body)
{
    return "POST /axis/services/StorageWebService HTTP/1.1\r\nHost: 127.0.0.1\r\nSOAPAction: \"\"\r\nConnection: close\r\n"
           "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string callRemote(const std::string &inside)
{
    return std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><s:callRemote xmlns:s=\"")
           + kNs + "\"><loginId>demo</loginId><password>" + kDigest + "</password><method>loginTest</method>" + inside
           + "</s:callRemote></e:Body></e:Envelope>";
}

std::string multiRef()
{
    std::string members = "<parameters>";
    while (members.size() < 512 * 1024) members += "<i href=\"#v\"/>";
    return soapPost(callRemote(members + "</parameters><multiRef id=\"v\">" + std::string(512 * 1024, 'x') + "</multiRef>"));
}

std::function<std::string()> nodes()
{
    const size_t count = (size_t(61) << 20) / 4;
    const std::string open = "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>";
    const std::string close = "</e:Body></e:Envelope>";
    std::string block;
    for (int i = 0; i < 16384; ++i) block += "<a/>";
    const size_t blocks = count / 16384;
    const size_t length = open.size() + blocks * block.size() + close.size();
    const std::string head = "POST /axis/services/StorageWebService HTTP/1.1\r\nHost: 127.0.0.1\r\nSOAPAction: \"\"\r\nConnection: close\r\n"
                             "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + open;
    return pieces({head, close}, block, blocks);
}

std::function<std::string()> fields()
{
    const std::string boundary = "benchBoundary";
    const size_t count = 1000;
    const std::string field = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n" + std::string(1 << 20, 'v') + "\r\n";
    const std::string tail = "--" + boundary + "--\r\n";
    const std::string head = "POST /axis/StorageServlet HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary="
                             + boundary + "\r\nContent-Length: " + std::to_string(count * field.size() + tail.size()) + "\r\n\r\n";
    return pieces({head, tail}, field, count);
}

std::function<std::string()> headers()
{
    return pieces({"GET /VXImagingClient.ports HTTP/1.1\r\nHost: 127.0.0.1\r\n", "\r\n"}, "X-Filler: " + std::string(8000, 'a') + "\r\n", 50000);
}

double millisecondsOfOneCall(int port)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = exchange(port, pieces({soapPost(callRemote(""))}, "", 0));
    if (answer.find(">true<") == std::string::npos) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

std::vector<double> callTimes(int port, int calls)
{
    std::vector<double> out;
    for (int i = 0; i < calls; ++i) out.push_back(millisecondsOfOneCall(port));
    return out;
}

// 64 slow peers from 64 addresses: the even ones send the head of a request a byte every five
// seconds, the odd ones nothing; a peer the server drops comes back at once.
int slow(int port)
{
    const int peers = 64, calls = 200;
    const double idle = median(callTimes(port, calls));
    std::atomic<bool> attacking{true};
    std::thread attack([&] {
        const std::string head = "POST /axis/services/StorageWebService HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        std::vector<int> fds(peers, -1);
        for (size_t tick = 0; attacking; ++tick) {
            for (int i = 0; i < peers; ++i) {
                char probe;
                if (fds[size_t(i)] >= 0 && recv(fds[size_t(i)], &probe, 1, MSG_DONTWAIT | MSG_PEEK) == 0) {
                    close(fds[size_t(i)]);
                    fds[size_t(i)] = -1;
                }
                if (fds[size_t(i)] < 0) fds[size_t(i)] = connectFrom("127.0.0." + std::to_string(2 + i), port);
                if (i % 2 == 0 && tick % 50 == 0 && fds[size_t(i)] >= 0)
                    (void)!send(fds[size_t(i)], &head[(tick / 50) % head.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : fds)
            if (fd >= 0) close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // every peer connected
    const std::vector<double> during = callTimes(port, calls);
    attacking = false;
    attack.join();
    if (std::count(during.begin(), during.end(), -1.0)) {
        std::fputs("a real request failed during the attack\n", stderr);
        return 1;
    }
    std::printf("%.2f %.2f\n", idle, median(during));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string attack = argc == 3 ? argv[1] : "";
    const int port = argc == 3 ? std::atoi(argv[2]) : 0;
    std::string answer;
    if (attack == "slow") return slow(port);
    if (attack == "calls") return std::printf("%.2f\n", median(callTimes(port, 40))) < 0;
    if (attack == "multiref") answer = exchange(port, pieces({multiRef()}, "", 0));
    else if (attack == "headers") answer = exchange(port, headers());
    else if (attack == "fields") answer = exchange(port, fields());
    else if (attack == "nodes") answer = exchange(port, nodes());
    else {
        std::fputs("usage: bench_refserver_attacks multiref|headers|fields|nodes|calls|slow PORT\n", stderr);
        return 2;
    }
    std::printf("%s\n", answer.substr(0, answer.find("\r\n")).c_str());
    return answer.empty() ? 1 : 0;
}
