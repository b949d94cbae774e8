// While a thread waits for the server's answer to a statement, libpq's wait on the socket spins a
// moment before it sleeps.
#pragma once

// How long a wait for the server's answer spins before it sleeps: long enough for the statements of
// an edit.
inline constexpr int kServerAnswerSpinUs = 8000;

// Marks the calling thread as waiting for the server's answers while it lives.
class CServerAnswerSpin {
public:
    CServerAnswerSpin();
    ~CServerAnswerSpin();
    CServerAnswerSpin(const CServerAnswerSpin&) = delete;
    CServerAnswerSpin& operator=(const CServerAnswerSpin&) = delete;
};

// The call, as a thread waiting for the server's answer.
template <class Call>
decltype(auto) AwaitingServer(Call&& call)
{
    const CServerAnswerSpin spin;
    return call();
}
