// AlibabaNls::NlsClient: the speech service client's process-wide object. getInstance makes it
// on first use, releaseInstance destroys it (the next getInstance makes a fresh one). No
// network here: the transcription requests grow this layer. Any thread; calls are serialised.
#ifndef PLATFORM_NLS_NLS_H_
#define PLATFORM_NLS_NLS_H_

namespace AlibabaNls {

class NlsClient {
public:
    static NlsClient *getInstance(bool sslInitial = true);
    static void releaseInstance();
    // True while an instance exists (what a caller checks after a release).
    static bool hasInstance();

private:
    NlsClient() = default;
    ~NlsClient() = default;
};

}  // namespace AlibabaNls

#endif  // PLATFORM_NLS_NLS_H_
