#pragma once
// How uploads encode their PNG.  Qt's PNG writer maps the writer quality to the zlib level as
// (100 - quality) * 9 / 91; -1 keeps libpng's default, level 6.  On screenshot-like pictures
// level 1 encodes in about 60 % of the default's time for a file at most about 6 % larger
// (bench_png), so uploads use it.  Saved files keep the writer's default.

namespace folvane {

inline constexpr int UPLOAD_PNG_QUALITY = 85;  // zlib level 1

}  // namespace folvane
