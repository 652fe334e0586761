// The Qt backend's tone and Sleep. A tone is a square wave played through
// ALSA's "default" device on the caller's thread; where no device can be
// opened, the system bell rings instead (see common/beep.cpp for the contract).
#include "framework/src/qt/form_window.h"

#include "framework/src/common/policy.h"
#include "fw/app.h"

#include <QApplication>
#include <QMetaObject>

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdint>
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

bool playSquareWave(const Tone& tone)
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

// The tone where the machine has a sound device, else the system bell.
bool playTone(unsigned frequency, unsigned milliseconds)
{
    static const bool quiet = [] {
        snd_lib_error_set_handler(silentAlsaErrors);
        return true;
    }();
    (void)quiet;
    if (playSquareWave(Tone{frequency, milliseconds}))
        return true;
    ringSystemBell();
    return false;
}

} // namespace

void Beep(unsigned frequency, unsigned milliseconds)
{
    detail::beep(frequency, milliseconds, playTone);
}

void Sleep(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace fw
