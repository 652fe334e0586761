// Beep and Sleep. A beep is a square-wave tone played through ALSA's "default"
// device on a worker thread, so the caller never waits for it; where no device
// can be opened, the system bell rings instead.
#include "form_window.h"

#include "fw/app.h"

#include <QApplication>
#include <QMetaObject>

#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace fw {

namespace {

struct Tone
{
    unsigned frequency;
    unsigned milliseconds;
};

void ringSystemBell()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

void silentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

bool playTone(const Tone& tone)
{
    constexpr unsigned kRate = 48000;
    constexpr unsigned kLatencyMicroseconds = 50000;
    constexpr std::int16_t kAmplitude = 6000;

    snd_pcm_t* pcm = nullptr;
    // Non-blocking open: a device held by another program must not stall us.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_nonblock(pcm, 0);
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           kLatencyMicroseconds) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    const std::size_t frames = static_cast<std::size_t>(kRate) * tone.milliseconds / 1000;
    std::vector<std::int16_t> samples(frames);
    const double period = static_cast<double>(kRate) / tone.frequency;
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase =
            static_cast<double>(i) - period * static_cast<double>(static_cast<std::size_t>(i / period));
        samples[i] = phase < period / 2 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude);
    }
    std::size_t written = 0;
    bool ok = true;
    while (written < frames) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + written, frames - written);
        if (n < 0) {
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
                ok = false;
                break;
            }
            continue;
        }
        written += static_cast<std::size_t>(n);
    }
    if (ok)
        snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return ok;
}

// One worker plays the tones in turn. It lives until the process ends; a
// process that never beeps never starts it.
class TonePlayer
{
public:
    static TonePlayer& instance()
    {
        static auto* player = new TonePlayer; // never destroyed: the worker may still be playing at exit
        return *player;
    }

    void play(const Tone& tone)
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= kMaxQueued)
            return; // a flood of beeps: the ones already waiting say enough
        m_queue.push_back(tone);
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        m_wake.notify_one();
    }

private:
    static constexpr std::size_t kMaxQueued = 4;

    void run()
    {
        snd_lib_error_set_handler(silentAlsaErrors);
        for (;;) {
            Tone tone;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty(); });
                tone = m_queue.front();
                m_queue.pop_front();
            }
            if (!playTone(tone))
                ringSystemBell();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Tone> m_queue;
    bool m_started = false;
};

} // namespace

void Beep(unsigned frequency, unsigned milliseconds)
{
    if (BeepHook hook = currentBeepHook()) {
        hook(frequency, milliseconds);
        return;
    }
    // The range Windows accepts; outside it there is no tone.
    if (frequency < 37 || frequency > 32767 || milliseconds == 0)
        return;
    TonePlayer::instance().play(Tone{frequency, milliseconds});
}

void Sleep(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace fw
