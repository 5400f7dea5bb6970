// Fuzzing a cover picture as it comes from a file beside the sources or from a tag: decoded,
// checked against the pixel limit, scaled down and encoded as a JPEG, or left out with a reason.
#include "encoding/covers/Covers.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Small sizes, so that the seeds' small pictures are scaled too.
    const int maxSide = input.ConsumeIntegralInRange(0, 600);
    const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
    const QByteArray picture = fuzz::bytes(rest.data(), rest.size());

    QString problem;
    const std::optional<QByteArray> fitted = encoding::fittedPicture(picture, maxSide, &problem);
    if (!fitted) {
        FUZZ_CHECK(!problem.isEmpty(), "a picture left out says why");
        return 0;
    }
    if (*fitted == picture)
        return 0;
    FUZZ_CHECK(maxSide > 0, "without a size a picture is only checked, never changed");
    FUZZ_CHECK(encoding::sniffedImageType(*fitted) == QLatin1String("image/jpeg"), "a scaled picture is a JPEG");
    // Scaled once, it fits: it decodes again and is no larger than asked, so it stays as it is.
    QString again;
    const std::optional<QByteArray> refitted = encoding::fittedPicture(*fitted, maxSide, &again);
    FUZZ_CHECK(refitted && *refitted == *fitted, "a scaled picture decodes and fits the size");
    return 0;
}
