#include "upload/upload_request.h"
std::string TwoDigits(int) { return {}; }
std::string BuildUploadRequest(const UploadTarget&, const platform::DateTime&, float, float, float) { return {}; }
void UploadReading(const std::string&, const std::string&, const std::string&, int32_t, const std::string&, int32_t, int32_t) {}
void UploadCurrentReading() {}
void ReleaseNetwork() {}
