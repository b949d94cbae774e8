#include "MailSender.h"

#include "Codepage.h"
#include "MailFiles.h"

#include <transport/ITransport.h>

#include <curl/curl.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr char kCrlf[] = "\r\n";
constexpr std::size_t kMaxLine = 998; // octets, without the CRLF
constexpr std::size_t kBase64Line = 76;
constexpr char kEncodedWordStart[] = "=?windows-1251?B?";
constexpr char kEncodedWordEnd[] = "?=";
constexpr std::size_t kLongestReply = 300; // of the server's words in a failure's text

// Appends the base64 of `size` bytes, a line end before a line would pass `lineLength` (0: one line);
// `column` carries the line's length from one call to the next, so a text may come in parts whose
// sizes but the last are multiples of 3.
void AppendBase64(std::string& out, const unsigned char* in, std::size_t size, std::size_t lineLength,
                  std::size_t& column)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto put = [&](char c) {
        if (lineLength && column == lineLength) {
            out += kCrlf;
            column = 0;
        }
        out += c;
        ++column;
    };
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        put(alphabet[v >> 18]);
        put(alphabet[(v >> 12) & 63]);
        put(alphabet[(v >> 6) & 63]);
        put(alphabet[v & 63]);
    }
    if (const std::size_t rest = size - i) {
        const unsigned v = unsigned(in[i]) << 16 | (rest == 2 ? unsigned(in[i + 1]) << 8 : 0u);
        put(alphabet[v >> 18]);
        put(alphabet[(v >> 12) & 63]);
        put(rest == 2 ? alphabet[(v >> 6) & 63] : '=');
        put('=');
    }
}

std::size_t Base64Size(std::size_t bytes, std::size_t lineLength)
{
    const std::size_t encoded = (bytes + 2) / 3 * 4;
    return encoded + (lineLength ? encoded / lineLength * 2 : 0);
}

std::string Base64(const std::string& bytes, std::size_t lineLength)
{
    std::string out;
    out.reserve(Base64Size(bytes.size(), lineLength));
    std::size_t column = 0;
    AppendBase64(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), lineLength, column);
    return out;
}

bool IsPrintableAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// The receiving side decodes only one windows-1251 word in base64 that makes up the whole value,
// so a text is sent so whatever its length.
std::string EncodedWord(const std::string& utf8)
{
    return kEncodedWordStart + Base64(Utf8ToCodepage(utf8, Codepage::Cp1251), 0) + kEncodedWordEnd;
}

std::string HeaderText(const std::string& utf8)
{
    return IsPrintableAscii(utf8) ? utf8 : EncodedWord(utf8);
}

// A parameter value goes between double quotes.
std::string ParameterText(const std::string& utf8)
{
    const bool plain = IsPrintableAscii(utf8) && utf8.find_first_of("\"\\") == std::string::npos;
    return plain ? utf8 : EncodedWord(utf8);
}

// "Name: value" lines; a longer value goes on TAB continuation lines.
void AppendHeader(std::string& out, const char* name, const std::string& value)
{
    out.append(name).append(": ");
    std::size_t room = kMaxLine - std::strlen(name) - 2;
    for (std::size_t at = 0;;) {
        const std::size_t n = std::min(room, value.size() - at);
        out.append(value, at, n).append(kCrlf);
        at += n;
        if (at >= value.size())
            return;
        out += '\t';
        room = kMaxLine - 1;
    }
}

// "Content-Type: type;" and the parameter on a TAB line of its own.
void AppendTyped(std::string& out, const char* header, const char* type, const char* parameter,
                 const std::string& value)
{
    out.append(header).append(": ").append(type).append(";\r\n\t");
    out.append(parameter).append("=\"").append(value).append("\"\r\n");
}

// cp1251 bytes with CRLF line ends; a line longer than 998 octets is broken there.
std::string WireText(const std::string& utf8)
{
    const std::string bytes = Utf8ToCodepage(utf8, Codepage::Cp1251);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            out += kCrlf;
            column = 0;
            continue;
        }
        if (column == kMaxLine) {
            out += kCrlf;
            column = 0;
        }
        out += c;
        ++column;
    }
    return out;
}

void AppendTextPart(std::string& out, const char* type, const std::string& text)
{
    AppendTyped(out, "Content-Type", type, "charset", "windows-1251");
    out += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    out += text;
}

// The same text as plain and as HTML body.
void AppendAlternative(std::string& out, const std::string& boundary, const std::string& text)
{
    AppendTyped(out, "Content-Type", "multipart/alternative", "boundary", boundary);
    out.append(kCrlf).append("--").append(boundary).append(kCrlf);
    AppendTextPart(out, "text/plain", text);
    out.append(kCrlf).append("--").append(boundary).append(kCrlf);
    AppendTextPart(out, "text/html", text);
    out.append(kCrlf).append("--").append(boundary).append("--").append(kCrlf);
}

std::string WithoutControls(const std::string& text)
{
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
    return out;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

CCurlError CurlError(CURLcode code, const std::string& description)
{
    CCurlError error;
    error.code = unsigned(code);
    error.message = curl_easy_strerror(code);
    error.description = description;
    return error;
}

[[noreturn]] void ThrowCurl(CURLcode code, const std::string& description)
{
    throw CurlError(code, description);
}

[[noreturn]] void ThrowStopped()
{
    CCurlError error = CurlError(CURLE_ABORTED_BY_CALLBACK, {});
    error.stopped = true;
    throw error;
}

// The file's bytes in base64 lines, appended as it is read; the stop is asked after every part.
void AppendFileBase64(std::string& out, const std::string& path, int stopEvent)
{
    auto fail = [&path](int error) { ThrowCurl(CURLE_READ_ERROR, path + ": " + std::strerror(error)); };
    struct File {
        int fd;
        ~File() { ::close(fd); }
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    const File file{fd};
    struct stat st { };
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(out.size() + Base64Size(std::size_t(st.st_size), kBase64Line) + 4096);
    // A multiple of 3: the lines go on from part to part.
    std::vector<unsigned char> part(3 * 87381);
    std::size_t column = 0;
    for (bool end = false; !end;) {
        std::size_t filled = 0;
        while (filled < part.size()) {
            const ssize_t n = ::read(fd, part.data() + filled, part.size() - filled);
            if (n > 0) {
                filled += std::size_t(n);
            } else if (n == 0) {
                end = true;
                break;
            } else if (errno != EINTR) {
                fail(errno);
            }
        }
        AppendBase64(out, part.data(), filled, kBase64Line, column);
        if (TransportEventIsSet(stopEvent))
            ThrowStopped();
    }
}

bool EndsWithNoCase(const std::string& text, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && std::equal(text.end() - std::ptrdiff_t(n), text.end(), tail, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

std::string RandomText(std::size_t length)
{
    static constexpr char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof chars - 2);
    std::string out(length, ' ');
    for (char& c : out)
        c = chars[pick(device)];
    return out;
}

struct Upload {
    const std::string* bytes;
    std::size_t at;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload->bytes->size() - upload->at);
    std::memcpy(buffer, upload->bytes->data() + upload->at, n);
    upload->at += n;
    return n;
}

void Check(CURLcode code, const char* errors)
{
    if (code != CURLE_OK)
        ThrowCurl(code, errors);
}

// The server's side of the dialogue, as far as a failure needs it: the verb of the last command
// (a line that starts with no verb, such as a password sent after AUTH LOGIN, is never kept) and
// the last reply before the QUIT that curl sends after a refusal.
struct Dialogue {
    std::string command;
    std::string reply;
    bool replyDone = true;
    bool quitting = false;
    bool notSmtp = false; // a line that is no SMTP reply came: the port serves another protocol
    // Once curl has written the mail's bytes it sends the mail's end without waiting for anything,
    // so from then on the server may hold the mail; the first reply after that answers the end.
    std::size_t mailSize = 0;
    std::size_t written = 0; // with the dots curl doubles at line starts
    bool endAnswered = false;
    std::string endAnswer;

    bool EndMayHaveGone() const { return written >= mailSize; }
};

// "250 text", "250-text" or a bare "250".
bool IsReplyLine(const std::string& line)
{
    return line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; })
        && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

std::string FirstWord(const char* data, std::size_t size)
{
    std::string word;
    for (std::size_t i = 0; i < size && std::isalpha(static_cast<unsigned char>(data[i])); ++i)
        word += char(std::toupper(static_cast<unsigned char>(data[i])));
    return word;
}

int TraceDialogue(CURL*, curl_infotype type, char* data, std::size_t size, void* user)
{
    static constexpr const char* verbs[] = {"EHLO", "HELO", "AUTH", "MAIL", "RCPT", "DATA", "RSET", "NOOP"};
    auto* dialogue = static_cast<Dialogue*>(user);
    if (dialogue->quitting)
        return 0;
    if (type == CURLINFO_DATA_OUT) {
        dialogue->written += size;
    } else if (type == CURLINFO_HEADER_OUT) {
        const std::string word = FirstWord(data, size);
        dialogue->quitting = word == "QUIT";
        if (!dialogue->quitting && std::find(std::begin(verbs), std::end(verbs), word) != std::end(verbs))
            dialogue->command = word;
    } else if (type == CURLINFO_HEADER_IN) {
        // "250-..." lines continue a reply, "250 ..." ends it; the reply is kept as "250 a b".
        for (std::size_t at = 0; at < size;) {
            const std::size_t end = std::min(size, std::size_t(std::find(data + at, data + size, '\n') - data) + 1);
            std::string line(data + at, end - at);
            at = end;
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            if (!IsReplyLine(line))
                dialogue->notSmtp = true;
            const bool continues = line.size() >= 4 && line[3] == '-';
            if (dialogue->replyDone) {
                dialogue->reply.clear();
                if (continues)
                    line[3] = ' ';
            } else {
                line = ' ' + line.substr(std::min<std::size_t>(4, line.size()));
            }
            dialogue->replyDone = !continues;
            for (const char c : line)
                if (dialogue->reply.size() < kLongestReply)
                    dialogue->reply += c >= 0x20 && c < 0x7f ? c : '?';
            if (dialogue->replyDone && dialogue->EndMayHaveGone() && !dialogue->endAnswered) {
                dialogue->endAnswered = true;
                dialogue->endAnswer = dialogue->reply;
            }
        }
    }
    return 0;
}

// smtp://host:port; the host is checked by curl's URL parser, not pasted into a URL text.
std::unique_ptr<CURLU, void (*)(CURLU*)> SmtpUrl(const std::string& server, long port)
{
    std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), &curl_url_cleanup);
    if (!url)
        ThrowCurl(CURLE_OUT_OF_MEMORY, {});
    std::string host = Trimmed(server);
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = '[' + host + ']'; // an IPv6 address
    const std::string portText = std::to_string(port ? port : 25);
    for (const auto& [part, value] : {std::pair{CURLUPART_SCHEME, std::string("smtp")}, std::pair{CURLUPART_HOST, host},
                                      std::pair{CURLUPART_PORT, portText}}) {
        if (const CURLUcode code = curl_url_set(url.get(), part, value.c_str(), 0))
            ThrowCurl(CURLE_URL_MALFORMAT, std::string(curl_url_strerror(code)) + ": " + value);
    }
    return url;
}

// The transfer's sockets, opened and closed here so that those still open are known, and the stop
// that cuts them. curl waits for the answers to the mail's end and to QUIT inside a call, looking at
// its socket alone for a second at a time: a thread of its own cuts the connection the moment the
// stop is set, which ends that wait at once too.
class Connection {
public:
    explicit Connection(int stopEvent)
        : stopEvent(stopEvent)
    {
    }
    ~Connection() { Unwatch(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts the thread that waits for the stop; false when it could not be started.
    bool Watch()
    {
        if (stopEvent < 0)
            return true;
        m_wake = TransportEventCreate(false);
        if (m_wake < 0)
            return false;
        try {
            m_watcher = std::thread([this] {
                if (!TransportEventWait(m_wake, -1, stopEvent) && TransportEventIsSet(stopEvent))
                    Stop();
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    void Unwatch()
    {
        if (m_watcher.joinable()) {
            TransportEventSet(m_wake);
            m_watcher.join();
        }
        TransportEventClose(std::exchange(m_wake, -1));
    }

    static curl_socket_t Open(void* user, curlsocktype, curl_sockaddr* address)
    {
        auto* connection = static_cast<Connection*>(user);
        const std::lock_guard lock(connection->m_mutex);
        if (connection->stopped)
            return CURL_SOCKET_BAD;
        const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd < 0)
            return CURL_SOCKET_BAD;
        connection->m_open.push_back(fd);
        return fd;
    }
    static int Close(void* user, curl_socket_t fd)
    {
        auto* connection = static_cast<Connection*>(user);
        const std::lock_guard lock(connection->m_mutex);
        std::erase(connection->m_open, fd);
        return ::close(fd);
    }
    // Called by curl as it goes, and once a second while it waits inside a call.
    static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* connection = static_cast<Connection*>(user);
        if (!connection->stopped && TransportEventIsSet(connection->stopEvent))
            connection->Stop();
        return connection->stopped ? 1 : 0;
    }
    void Stop()
    {
        const std::lock_guard lock(m_mutex);
        if (stopped.exchange(true))
            return;
        CutLocked(true);
    }
    void Cut()
    {
        const std::lock_guard lock(m_mutex);
        CutLocked(false);
    }

    const int stopEvent;
    std::atomic<bool> stopped{false};
    bool tailUnsent = false; // when the stop came, the last bytes written had not yet left this host

private:
    // Resets the connections: what the system still holds of the mail's data is dropped and never
    // reaches the server, which so never sees the mail's end, and whatever curl does next on them
    // fails at once (no QUIT waits for a server that does not answer). With `noteUnsent`, whether
    // bytes were still waiting to leave is read just before, as the reset drops them.
    void CutLocked(bool noteUnsent)
    {
        sockaddr none{};
        none.sa_family = AF_UNSPEC;
        for (const curl_socket_t fd : m_open) {
            int unsent = 0;
            if (noteUnsent && ::ioctl(fd, SIOCOUTQNSD, &unsent) == 0 && unsent > 0)
                tailUnsent = true;
            if (::connect(fd, &none, sizeof none) != 0)
                ::shutdown(fd, SHUT_RDWR);
        }
    }

    std::mutex m_mutex; // the sockets, against the watching thread
    std::vector<curl_socket_t> m_open;
    int m_wake = -1;
    std::thread m_watcher;
};

// Runs the transfer until it ends, the server speaks another protocol or the stop event is set;
// curl's own waits are cut short by either.
CURLcode Perform(CURL* easy, const Dialogue& dialogue, Connection& connection)
{
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (dialogue.notSmtp) {
            connection.Cut();
            result = CURLE_WEIRD_SERVER_REPLY;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left))
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            break;
        }
        curl_waitfd stop{connection.stopEvent, CURL_WAIT_POLLIN, 0};
        const unsigned watched = connection.stopEvent >= 0 ? 1 : 0;
        if (curl_multi_poll(multi.get(), watched ? &stop : nullptr, watched, 1000, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (stop.revents & CURL_WAIT_POLLIN) {
            connection.Stop();
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    curl_multi_remove_handle(multi.get(), easy);
    // A mail the server took is sent, whenever the stop came.
    return connection.stopped && result != CURLE_OK ? CURLE_ABORTED_BY_CALLBACK : result;
}

} // namespace

std::string MailDate(std::time_t when)
{
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localtime_r(&when, &t);
    const long offset = t.tm_gmtoff / 60;
    const long absolute = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[t.tm_wday], t.tm_mday,
                  months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                  absolute / 60, absolute % 60);
    return text;
}

CMailStamp NewMailStamp(const std::string& fromAddress)
{
    std::string domain;
    if (const auto at = fromAddress.rfind('@'); at != std::string::npos)
        std::copy_if(fromAddress.begin() + std::ptrdiff_t(at) + 1, fromAddress.end(), std::back_inserter(domain),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; });
    if (domain.empty())
        domain = "localhost";
    const std::time_t now = std::time(nullptr);
    return {MailDate(now), '<' + std::to_string(now) + '.' + RandomText(20) + '@' + domain + '>',
            "----=_RuneMixed_" + RandomText(24), "----=_RuneAlt_" + RandomText(24)};
}

void MailCurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void CCdoMailSender::AddFrom(const std::string& address, const std::string& name)
{
    m_from.clear();
    m_from[address] = name;
}

void CCdoMailSender::AddTo(const std::string& address, const std::string& name)
{
    m_to.clear();
    m_to[address] = name;
}

void CCdoMailSender::AddAttachment(const std::string& path, const std::string& name)
{
    m_attachments[path] = name;
}

std::vector<std::string> CCdoMailSender::SplitAddresses(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(",;", start), text.size());
        std::string address = Trimmed(WithoutControls(text.substr(start, end - start)));
        if (!address.empty())
            out.push_back(std::move(address));
        start = end + 1;
    }
    return out;
}

std::string CCdoMailSender::FromAddress() const
{
    return m_from.empty() ? std::string() : Trimmed(WithoutControls(m_from.begin()->first));
}

std::string CCdoMailSender::ToText() const
{
    std::string out;
    if (!m_to.empty())
        for (const std::string& address : SplitAddresses(m_to.begin()->first))
            out += (out.empty() ? "" : ", ") + address;
    return out;
}

std::string CCdoMailSender::Compose(const CMailStamp& stamp) const
{
    const std::string text = WireText(m_body);
    std::string out;
    out.reserve(2048 + 2 * text.size());
    AppendHeader(out, "Date", stamp.date);
    AppendHeader(out, "From", FromAddress());
    AppendHeader(out, "To", ToText());
    AppendHeader(out, "Subject", HeaderText(m_subject));
    AppendHeader(out, "Message-ID", stamp.messageId);
    AppendHeader(out, "MIME-Version", "1.0");
    if (m_attachments.empty()) {
        AppendAlternative(out, stamp.alternativeBoundary, text);
        return out;
    }
    const std::string delimiter = "--" + stamp.mixedBoundary;
    AppendTyped(out, "Content-Type", "multipart/mixed", "boundary", stamp.mixedBoundary);
    out.append(kCrlf).append(delimiter).append(kCrlf);
    AppendAlternative(out, stamp.alternativeBoundary, text);
    for (const auto& attachment : m_attachments) {
        const std::string name = FileNameOf(attachment.first);
        const std::string parameter = ParameterText(name);
        out.append(kCrlf).append(delimiter).append(kCrlf);
        AppendTyped(out, "Content-Type", EndsWithNoCase(name, ".zip") ? "application/zip" : "application/octet-stream",
                    "name", parameter);
        out += "Content-Transfer-Encoding: base64\r\n";
        AppendTyped(out, "Content-Disposition", "attachment", "filename", parameter);
        out += kCrlf;
        AppendFileBase64(out, attachment.first, m_stopEvent);
    }
    out.append(kCrlf).append(delimiter).append("--").append(kCrlf);
    return out;
}

int CCdoMailSender::Send() const
{
    MailCurlGlobalInit();
    const std::string from = FromAddress();
    const std::string message = Compose(NewMailStamp(from));

    Connection connection(m_stopEvent); // outlives the handle, which may close a socket as it goes
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        ThrowCurl(CURLE_FAILED_INIT, {});
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> recipients(nullptr, &curl_slist_free_all);
    if (!m_to.empty())
        for (const std::string& address : SplitAddresses(m_to.begin()->first)) {
            curl_slist* list = curl_slist_append(recipients.get(), address.c_str());
            if (!list)
                ThrowCurl(CURLE_OUT_OF_MEMORY, {});
            recipients.release();
            recipients.reset(list);
        }
    const auto url = SmtpUrl(m_server, m_port);

    char errors[CURL_ERROR_SIZE] = {};
    Upload upload{&message, 0};
    Dialogue dialogue;
    CURL* c = curl.get();
    Check(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors), errors);
    Check(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), errors);
    // The connection ends with the transfer, so the wait for the answer to QUIT is the transfer's
    // and the stop cuts it short too (a kept connection would say QUIT as the handles go, for up to
    // two minutes).
    Check(curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L), errors);
    // A stop while the name is looked up leaves the lookup's thread to end by itself.
    Check(curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L), errors);
    Check(curl_easy_setopt(c, CURLOPT_CURLU, url.get()), errors);
    Check(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp"), errors);
    // The connect time covers the greeting and the login too; a stalled answer later gets twice it.
    Check(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, m_timeout), errors);
    Check(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L), errors);
    Check(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 2 * m_timeout), errors);
    Check(curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &TraceDialogue), errors);
    Check(curl_easy_setopt(c, CURLOPT_DEBUGDATA, &dialogue), errors);
    Check(curl_easy_setopt(c, CURLOPT_VERBOSE, 1L), errors);
    Check(curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str()), errors);
    Check(curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get()), errors);
    if (m_useLogin) {
        Check(curl_easy_setopt(c, CURLOPT_USERNAME, m_login.c_str()), errors);
        Check(curl_easy_setopt(c, CURLOPT_PASSWORD, m_password.c_str()), errors);
    }
    Check(curl_easy_setopt(c, CURLOPT_UPLOAD, 1L), errors);
    Check(curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size())), errors);
    Check(curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload), errors);
    Check(curl_easy_setopt(c, CURLOPT_READDATA, &upload), errors);
    Check(curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Connection::Open), errors);
    Check(curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &connection), errors);
    Check(curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Connection::Close), errors);
    Check(curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &connection), errors);
    if (m_stopEvent >= 0) {
        Check(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Connection::Progress), errors);
        Check(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &connection), errors);
        Check(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L), errors);
    }
    dialogue.mailSize = message.size();
    if (!connection.Watch())
        ThrowCurl(CURLE_OUT_OF_MEMORY, {});
    const CURLcode code = Perform(c, dialogue, connection);
    connection.Unwatch();
    // Once the server has answered the mail's end its answer decides, whatever came after it.
    if (code == CURLE_OK || (dialogue.endAnswered && dialogue.endAnswer.starts_with('2')))
        return 0;
    CCurlError error = CurlError(code, errors);
    if (connection.stopped && !dialogue.endAnswered) {
        error.stopped = true;
        error.endMayHaveGone = dialogue.EndMayHaveGone() && !connection.tailUnsent;
        throw error;
    }
    long osError = 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osError);
    error.osError = int(osError);
    curl_off_t connected = 0;
    if (code == CURLE_OPERATION_TIMEDOUT && curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK
        && connected == 0)
        error.osError = ETIMEDOUT;
    // Another protocol's words are no refusal of the server's.
    if (!dialogue.notSmtp) {
        error.command = dialogue.command;
        error.reply = dialogue.reply;
    }
    throw error;
}
