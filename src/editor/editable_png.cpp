#include "editor/editable_png.h"

#include "output/png_encoder.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>

namespace folvane {

namespace {

using Json = nlohmann::json;

// Bounds on the values a document may hold; anything beyond them is a damaged file, not a
// picture anyone drew.
constexpr int64_t kMaxSide = 1'000'000;
constexpr int64_t kMaxStyleValue = 100'000;  // width, font size
constexpr int64_t kMaxNumber = 1'000'000'000;
constexpr double kMaxCoordinate = 1e9;

void put_u32(QByteArray& out, quint32 value) {
    out.append(char(value >> 24));
    out.append(char(value >> 16));
    out.append(char(value >> 8));
    out.append(char(value));
}

Json color_json(const QColor& color) {
    // 16 bits per channel: exactly what QColor holds for an RGB colour.
    const QRgba64 c = color.rgba64();
    return Json::array({c.red(), c.green(), c.blue(), c.alpha()});
}

Json annotation_json(const Annotation& a) {
    Json points = Json::array();
    for (const QPointF& p : a.points)
        points.push_back(Json::array({p.x(), p.y()}));
    return Json{
        {"tool", tool_id(a.tool).toStdString()},
        {"color", color_json(a.color)},
        {"width", a.width},
        {"points", std::move(points)},
        {"text", a.text.toStdString()},
        {"font_size", a.font_size},
        {"number", a.number},
        {"filled", a.filled},
    };
}

// An integer in [low, high] from `object[key]`; nothing for anything else.
std::optional<int64_t> integer_in(const Json& object, const char* key, int64_t low, int64_t high) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // Unsigned values above int64's range would wrap: they are out of range anyway.
    if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(high))
        return std::nullopt;
    const int64_t value = it->get<int64_t>();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<QColor> color_from(const Json& value) {
    if (!value.is_array() || value.size() != 4)
        return std::nullopt;
    quint16 c[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!value[i].is_number_unsigned() || value[i].get<uint64_t>() > 0xffff)
            return std::nullopt;
        c[i] = quint16(value[i].get<uint64_t>());
    }
    return QColor::fromRgba64(c[0], c[1], c[2], c[3]);
}

std::optional<QList<QPointF>> points_from(const Json& value) {
    if (!value.is_array())
        return std::nullopt;
    QList<QPointF> points;
    points.reserve(qsizetype(value.size()));
    for (const Json& p : value) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
            return std::nullopt;
        const double x = p[0].get<double>();
        const double y = p[1].get<double>();
        if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > kMaxCoordinate || std::abs(y) > kMaxCoordinate)
            return std::nullopt;
        points.append(QPointF(x, y));
    }
    return points;
}

using Status = AnnotationsDocument::Status;

// One annotation; the status says why not when it cannot be read.
std::optional<Annotation> annotation_from(const Json& value, Status& status) {
    status = Status::Damaged;
    if (!value.is_object())
        return std::nullopt;
    const auto tool_it = value.find("tool");
    if (tool_it == value.end() || !tool_it->is_string())
        return std::nullopt;
    const std::optional<Tool> tool = tool_from_id(QString::fromStdString(tool_it->get<std::string>()));
    if (!tool) {
        // A tool added after this program was built: the file is a newer one's.
        status = Status::Newer;
        return std::nullopt;
    }
    if (*tool == Tool::Crop)  // a crop is applied, never kept as an annotation
        return std::nullopt;
    const auto color = value.contains("color") ? color_from(value["color"]) : std::nullopt;
    const auto points = value.contains("points") ? points_from(value["points"]) : std::nullopt;
    const auto width = integer_in(value, "width", 0, kMaxStyleValue);
    const auto font_size = integer_in(value, "font_size", 1, kMaxStyleValue);
    const auto number = integer_in(value, "number", 0, kMaxNumber);
    const auto text = value.find("text");
    const auto filled = value.find("filled");
    if (!color || !points || !width || !font_size || !number || text == value.end() || !text->is_string() ||
        filled == value.end() || !filled->is_boolean())
        return std::nullopt;
    status = Status::Ok;
    return Annotation(*tool, *color, int(*width), *points, QString::fromStdString(text->get<std::string>()),
                      int(*font_size), int(*number), filled->get<bool>());
}

quint32 read_u32(const char* p) {
    return quint32(quint8(p[0])) << 24 | quint32(quint8(p[1])) << 16 | quint32(quint8(p[2])) << 8 |
           quint32(quint8(p[3]));
}

}  // namespace

bool hides_pixels(Tool tool) {
    switch (tool) {
    case Tool::Blur:
    case Tool::Pixelate:
    case Tool::Redact:
        return true;
    case Tool::Arrow:
    case Tool::Pen:
    case Tool::Rect:
    case Tool::Line:
    case Tool::Ellipse:
    case Tool::Marker:
    case Tool::Text:
    case Tool::TextBold:
    case Tool::Crop:
    case Tool::Number:
        return false;
    }
    return false;
}

QImage flatten_base(const ExportScene& scene) {
    ExportScene base{scene.screenshot, {}, {}, scene.next_number};
    for (const Annotation& a : scene.annotations) {
        if (hides_pixels(a.tool))
            base.annotations.append(a);
    }
    return flatten(base);
}

QImage xor_pictures(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return {};
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    QImage out(a.size(), QImage::Format_RGB32);
    if (x.isNull() || y.isNull() || out.isNull())
        return {};
    for (int row = 0; row < out.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int i = 0; i < out.width(); ++i)
            o[i] = ((p[i] ^ q[i]) & 0x00ffffffu) | 0xff000000u;
    }
    return out;
}

quint32 pixels_crc32(const QImage& image) {
    const QImage rgb32 = image.convertToFormat(QImage::Format_RGB32);
    QByteArray row(qsizetype(rgb32.width()) * 3, Qt::Uninitialized);
    quint32 crc = 0;
    for (int y = 0; y < rgb32.height(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
        char* out = row.data();
        for (int x = 0; x < rgb32.width(); ++x) {
            *out++ = char(qRed(pixels[x]));
            *out++ = char(qGreen(pixels[x]));
            *out++ = char(qBlue(pixels[x]));
        }
        crc = crc32_continue(crc, row);
    }
    return crc;
}

QByteArray encode_annotations_document(const QList<Annotation>& annotations, int next_number, QSize picture_size,
                                       quint32 base_crc32) {
    Json list = Json::array();
    for (const Annotation& a : annotations)
        list.push_back(annotation_json(a));
    const Json document{
        {"width", picture_size.width()}, {"height", picture_size.height()}, {"next_number", next_number},
        {"base_crc32", base_crc32},      {"annotations", std::move(list)},
    };
    // Doubles are written in the shortest form that reads back as the same double.
    const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
    const QByteArray packed = zlib_compress(QByteArrayView(text.data(), qsizetype(text.size())));
    if (packed.isEmpty())
        return {};
    QByteArray out;
    out.reserve(4 + packed.size());
    put_u32(out, kEditableFormatVersion);
    out.append(packed);
    return out;
}

AnnotationsDocument decode_annotations_document(const QByteArray& chunk_data) {
    AnnotationsDocument doc;
    if (chunk_data.size() < 4)
        return doc;
    const quint32 version = read_u32(chunk_data.constData());
    if (version == 0)
        return doc;
    if (version > kEditableFormatVersion) {
        doc.status = Status::Newer;
        return doc;
    }
    const std::optional<QByteArray> text = zlib_decompress(QByteArrayView(chunk_data).sliced(4), kMaxDocumentBytes);
    if (!text)
        return doc;
    const Json root = Json::parse(text->begin(), text->end(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return doc;
    const auto width = integer_in(root, "width", 1, kMaxSide);
    const auto height = integer_in(root, "height", 1, kMaxSide);
    const auto next_number = integer_in(root, "next_number", 1, kMaxNumber);
    const auto base_crc32 = integer_in(root, "base_crc32", 0, 0xffffffffll);
    const auto list = root.find("annotations");
    if (!width || !height || !next_number || !base_crc32 || list == root.end() || !list->is_array())
        return doc;
    QList<Annotation> annotations;
    annotations.reserve(qsizetype(list->size()));
    for (const Json& value : *list) {
        Status status = Status::Damaged;
        std::optional<Annotation> a = annotation_from(value, status);
        if (!a) {
            doc.status = status;
            return doc;
        }
        annotations.append(std::move(*a));
    }
    doc.status = Status::Ok;
    doc.annotations = std::move(annotations);
    doc.next_number = int(*next_number);
    doc.picture_size = QSize(int(*width), int(*height));
    doc.base_crc32 = quint32(*base_crc32);
    return doc;
}

QList<PngChunk> editable_png_chunks(const ExportScene& scene, const QImage& picture) {
    const QImage base = flatten_base(scene);
    if (base.isNull() || base.size() != picture.size())
        return {};
    const QByteArray document =
        encode_annotations_document(scene.annotations, scene.next_number, base.size(), pixels_crc32(base));
    const QImage difference = xor_pictures(base, picture);
    if (document.isEmpty() || difference.isNull())
        return {};
    QByteArray difference_png = encode_png(difference);
    if (difference_png.isEmpty())
        return {};
    return {PngChunk{kAnnotationsChunk, document}, PngChunk{kBaseChunk, std::move(difference_png)}};
}

}  // namespace folvane
