// The predefined XMP properties with their value types, and the predefined
// structure types with their fields, as constant data.

#include "metadata/schemas.hpp"

namespace vaskel::xmp {

namespace {

// Each property and structure entry below names its namespace through one of these constants
// rather than a repeated literal, so the same URI always has the same text. They are constexpr
// views of string literals, so the tables can hold them with no copying and no lifetime concerns.
constexpr std::string_view ns_aux = "http://ns.adobe.com/exif/1.0/aux/";
// Only additions_table uses ns_crs. Some of its property names also appear under ns_exif, such as
// Contrast, Saturation, Sharpness and WhiteBalance, and WhiteBalance is "text" here but "integer"
// under ns_exif. A property is therefore identified only by its namespace and name together.
constexpr std::string_view ns_crs = "http://ns.adobe.com/camera-raw-settings/1.0/";
// Property names under ns_dc are all lowercase, unlike the other namespaces, and an entry must use
// exactly that spelling.
constexpr std::string_view ns_dc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view ns_exif = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view ns_pdf = "http://ns.adobe.com/pdf/1.3/";
// ns_pdfaid has amd, conformance and part in base_table, and corr only in additions_table.
constexpr std::string_view ns_pdfaid = "http://www.aiim.org/pdfa/ns/id/";
constexpr std::string_view ns_photoshop = "http://ns.adobe.com/photoshop/1.0/";
// ns_stDim through ns_stVer are never used for a property. They appear only as the field
// namespaces of structures entries: dimensions, resourceevent, font, job, resourceref and version.
constexpr std::string_view ns_stDim = "http://ns.adobe.com/xap/1.0/sType/Dimensions#";
constexpr std::string_view ns_stEvt = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
constexpr std::string_view ns_stFnt = "http://ns.adobe.com/xap/1.0/sType/Font#";
constexpr std::string_view ns_stJob = "http://ns.adobe.com/xap/1.0/sType/Job#";
constexpr std::string_view ns_stRef = "http://ns.adobe.com/xap/1.0/sType/ResourceRef#";
constexpr std::string_view ns_stVer = "http://ns.adobe.com/xap/1.0/sType/Version#";
constexpr std::string_view ns_tiff = "http://ns.adobe.com/tiff/1.0/";
// ns_xmp and ns_xmpTPg have properties in both base_table and additions_table. Finding every
// property of one of them means reading both spans.
constexpr std::string_view ns_xmp = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view ns_xmpBJ = "http://ns.adobe.com/xap/1.0/bj/";
constexpr std::string_view ns_xmpDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
// ns_xmpG and ns_xmpGImg, like the ns_st constants, appear only in structures, as the field
// namespaces of colorant and thumbnail.
constexpr std::string_view ns_xmpG = "http://ns.adobe.com/xap/1.0/g/";
constexpr std::string_view ns_xmpGImg = "http://ns.adobe.com/xap/1.0/g/img/";
constexpr std::string_view ns_xmpMM = "http://ns.adobe.com/xap/1.0/mm/";
constexpr std::string_view ns_xmpRights = "http://ns.adobe.com/xap/1.0/rights/";
constexpr std::string_view ns_xmpTPg = "http://ns.adobe.com/xap/1.0/t/pg/";

// Each entry is {namespace, property name, value type}. A value type is a plain type name
// ("integer", "date"), a structure name from structures ("flash"), "lang alt", or "seq ", "bag "
// or "alt " followed by an item type. For example, xmpMM History "seq resourceevent" is an ordered
// list of resourceevent structures, whose fields are in ns_stEvt. Entries are grouped by
// namespace, but the groups are in no sorted order. Within ns_exif, names are in byte order, with
// uppercase first, so "GPSVersionID" comes before "GainControl".
constexpr PredefinedProperty base_table[] = {
    {ns_exif, "ApertureValue", "rational"},
    {ns_exif, "BrightnessValue", "rational"},
    {ns_exif, "CFAPattern", "cfapattern"},
    {ns_exif, "ColorSpace", "integer"},
    {ns_exif, "ComponentsConfiguration", "seq integer"},
    {ns_exif, "CompressedBitsPerPixel", "rational"},
    {ns_exif, "Contrast", "integer"},
    {ns_exif, "CustomRendered", "integer"},
    {ns_exif, "DateTimeDigitized", "date"},
    {ns_exif, "DateTimeOriginal", "date"},
    {ns_exif, "DeviceSettingDescription", "devicesettings"},
    {ns_exif, "DigitalZoomRatio", "rational"},
    {ns_exif, "ExifVersion", "text"},
    {ns_exif, "ExposureBiasValue", "rational"},
    {ns_exif, "ExposureIndex", "rational"},
    {ns_exif, "ExposureMode", "integer"},
    {ns_exif, "ExposureProgram", "integer"},
    {ns_exif, "ExposureTime", "rational"},
    {ns_exif, "FNumber", "rational"},
    {ns_exif, "FileSource", "integer"},
    {ns_exif, "Flash", "flash"},
    {ns_exif, "FlashEnergy", "rational"},
    {ns_exif, "FlashpixVersion", "text"},
    {ns_exif, "FocalLength", "rational"},
    {ns_exif, "FocalLengthIn35mmFilm", "integer"},
    {ns_exif, "FocalPlaneResolutionUnit", "integer"},
    {ns_exif, "FocalPlaneXResolution", "rational"},
    {ns_exif, "FocalPlaneYResolution", "rational"},
    {ns_exif, "GPSAltitude", "rational"},
    {ns_exif, "GPSAltitudeRef", "integer"},
    {ns_exif, "GPSAreaInformation", "text"},
    {ns_exif, "GPSDOP", "rational"},
    {ns_exif, "GPSDestBearing", "rational"},
    {ns_exif, "GPSDestBearingRef", "text"},
    {ns_exif, "GPSDestDistance", "rational"},
    {ns_exif, "GPSDestDistanceRef", "text"},
    {ns_exif, "GPSDestLatitude", "gpscoordinate"},
    {ns_exif, "GPSDestLongitude", "gpscoordinate"},
    {ns_exif, "GPSDifferential", "integer"},
    {ns_exif, "GPSImgDirection", "rational"},
    {ns_exif, "GPSImgDirectionRef", "text"},
    {ns_exif, "GPSLatitude", "gpscoordinate"},
    {ns_exif, "GPSLongitude", "gpscoordinate"},
    {ns_exif, "GPSMapDatum", "text"},
    {ns_exif, "GPSMeasureMode", "integer"},
    {ns_exif, "GPSProcessingMethod", "text"},
    {ns_exif, "GPSSatellites", "text"},
    {ns_exif, "GPSSpeed", "rational"},
    {ns_exif, "GPSSpeedRef", "text"},
    {ns_exif, "GPSStatus", "text"},
    {ns_exif, "GPSTimeStamp", "date"},
    {ns_exif, "GPSTrack", "rational"},
    {ns_exif, "GPSTrackRef", "text"},
    {ns_exif, "GPSVersionID", "text"},
    {ns_exif, "GainControl", "integer"},
    {ns_exif, "ISOSpeedRatings", "seq integer"},
    {ns_exif, "ImageUniqueID", "text"},
    {ns_exif, "LightSource", "integer"},
    {ns_exif, "MakerNote", "text"},
    {ns_exif, "MaxApertureValue", "rational"},
    {ns_exif, "MeteringMode", "integer"},
    {ns_exif, "OECF", "oecf/sfr"},
    {ns_exif, "PixelXDimension", "integer"},
    {ns_exif, "PixelYDimension", "integer"},
    {ns_exif, "RelatedSoundFile", "text"},
    {ns_exif, "Saturation", "integer"},
    {ns_exif, "SceneCaptureType", "integer"},
    {ns_exif, "SceneType", "integer"},
    {ns_exif, "SensingMethod", "integer"},
    {ns_exif, "Sharpness", "integer"},
    {ns_exif, "ShutterSpeedValue", "rational"},
    {ns_exif, "SpatialFrequencyResponse", "oecf/sfr"},
    {ns_exif, "SpectralSensitivity", "text"},
    {ns_exif, "SubjectArea", "seq integer"},
    {ns_exif, "SubjectDistance", "rational"},
    {ns_exif, "SubjectDistanceRange", "integer"},
    {ns_exif, "SubjectLocation", "seq integer"},
    {ns_exif, "UserComment", "lang alt"},
    {ns_exif, "WhiteBalance", "integer"},
    {ns_pdf, "Keywords", "text"},
    {ns_pdf, "PDFVersion", "text"},
    {ns_pdf, "Producer", "agentname"},
    {ns_photoshop, "AuthorsPosition", "text"},
    {ns_photoshop, "CaptionWriter", "propername"},
    {ns_photoshop, "Category", "text"},
    {ns_photoshop, "City", "text"},
    {ns_photoshop, "Country", "text"},
    {ns_photoshop, "Credit", "text"},
    {ns_photoshop, "DateCreated", "date"},
    {ns_photoshop, "Headline", "text"},
    {ns_photoshop, "Instructions", "text"},
    {ns_photoshop, "Source", "text"},
    {ns_photoshop, "State", "text"},
    {ns_photoshop, "SupplementalCategories", "text"},
    {ns_photoshop, "TransmissionReference", "text"},
    {ns_photoshop, "Urgency", "integer"},
    {ns_tiff, "Artist", "propername"},
    {ns_tiff, "BitsPerSample", "seq integer"},
    {ns_tiff, "Compression", "integer"},
    {ns_tiff, "Copyright", "lang alt"},
    {ns_tiff, "DateTime", "date"},
    {ns_tiff, "ImageDescription", "lang alt"},
    {ns_tiff, "ImageLength", "integer"},
    {ns_tiff, "ImageWidth", "integer"},
    {ns_tiff, "Make", "propername"},
    {ns_tiff, "Model", "propername"},
    {ns_tiff, "Orientation", "integer"},
    {ns_tiff, "PhotometricInterpretation", "integer"},
    {ns_tiff, "PlanarConfiguration", "integer"},
    {ns_tiff, "PrimaryChromaticities", "seq rational"},
    {ns_tiff, "ReferenceBlackWhite", "seq rational"},
    {ns_tiff, "ResolutionUnit", "integer"},
    {ns_tiff, "SamplesPerPixel", "integer"},
    {ns_tiff, "Software", "agentname"},
    {ns_tiff, "TransferFunction", "seq integer"},
    {ns_tiff, "WhitePoint", "seq rational"},
    {ns_tiff, "XResolution", "rational"},
    {ns_tiff, "YCbCrCoefficients", "seq rational"},
    {ns_tiff, "YCbCrPositioning", "integer"},
    {ns_tiff, "YCbCrSubSampling", "seq integer"},
    {ns_tiff, "YResolution", "rational"},
    {ns_xmpBJ, "JobRef", "bag job"},
    {ns_xmpMM, "DerivedFrom", "resourceref"},
    {ns_xmpMM, "DocumentID", "uri"},
    {ns_xmpMM, "History", "seq resourceevent"},
    {ns_xmpMM, "InstanceID", "uri"},
    {ns_xmpMM, "LastURL", "url"},
    {ns_xmpMM, "ManageTo", "uri"},
    {ns_xmpMM, "ManageUI", "uri"},
    {ns_xmpMM, "ManagedFrom", "resourceref"},
    {ns_xmpMM, "Manager", "agentname"},
    {ns_xmpMM, "ManagerVariant", "text"},
    {ns_xmpMM, "RenditionClass", "renditionclass"},
    {ns_xmpMM, "RenditionOf", "resourceref"},
    {ns_xmpMM, "RenditionParams", "text"},
    {ns_xmpMM, "SaveID", "integer"},
    {ns_xmpMM, "VersionID", "text"},
    {ns_xmpMM, "Versions", "seq version"},
    {ns_xmpRights, "Certificate", "url"},
    {ns_xmpRights, "Marked", "boolean"},
    {ns_xmpRights, "Owner", "bag propername"},
    {ns_xmpRights, "UsageTerms", "lang alt"},
    {ns_xmpRights, "WebStatement", "url"},
    {ns_xmpTPg, "MaxPageSize", "dimensions"},
    {ns_xmpTPg, "NPages", "integer"},
    {ns_xmp, "Advisory", "bag text"},
    {ns_xmp, "BaseURL", "url"},
    {ns_xmp, "CreateDate", "date"},
    {ns_xmp, "CreatorTool", "agentname"},
    {ns_xmp, "Identifier", "bag text"},
    {ns_xmp, "MetadataDate", "date"},
    {ns_xmp, "ModifyDate", "date"},
    {ns_xmp, "Nickname", "text"},
    {ns_xmp, "Thumbnails", "alt thumbnail"},
    {ns_dc, "contributor", "bag propername"},
    {ns_dc, "coverage", "text"},
    {ns_dc, "creator", "seq propername"},
    {ns_dc, "date", "seq date"},
    {ns_dc, "description", "lang alt"},
    {ns_dc, "format", "mimetype"},
    {ns_dc, "identifier", "text"},
    {ns_dc, "language", "bag locale"},
    {ns_dc, "publisher", "bag propername"},
    {ns_dc, "relation", "bag text"},
    {ns_dc, "rights", "lang alt"},
    {ns_dc, "source", "text"},
    {ns_dc, "subject", "bag text"},
    {ns_dc, "title", "lang alt"},
    {ns_dc, "type", "bag text"},
    {ns_pdfaid, "amd", "text"},
    {ns_pdfaid, "conformance", "text"},
    {ns_pdfaid, "part", "integer"},
};

// This table uses the same layout as base_table but has its own accessor, so a caller decides
// whether to use it. Four of its keys repeat base_table keys. Two have a different type: photoshop
// SupplementalCategories ("bag text" against "text") and exif GPSMeasureMode ("text" against
// "integer"). Two have the same type: exif ExifVersion and FlashpixVersion. Code that merges both
// spans sees two entries for these keys, and which one wins depends on how the caller merges.
constexpr PredefinedProperty additions_table[] = {
    {ns_pdfaid, "corr", "text"},
    {ns_xmp, "Label", "text"},
    {ns_xmp, "Rating", "real"},
    {ns_xmpTPg, "Fonts", "bag font"},
    {ns_xmpTPg, "Colorants", "seq colorant"},
    {ns_xmpTPg, "PlateNames", "seq text"},
    {ns_xmpDM, "projectRef", "projectlink"},
    {ns_xmpDM, "videoFrameRate", "text"},
    {ns_xmpDM, "videoFrameSize", "dimensions"},
    {ns_xmpDM, "videoPixelAspectRatio", "rational"},
    {ns_xmpDM, "videoAlphaUnityIsTransparent", "boolean"},
    {ns_xmpDM, "videoAlphaPremultipleColor", "colorant"},
    {ns_xmpDM, "videoCompressor", "text"},
    {ns_xmpDM, "audioSampleRate", "integer"},
    {ns_xmpDM, "audioCompressor", "text"},
    {ns_xmpDM, "speakerPlacement", "text"},
    {ns_xmpDM, "fileDataRate", "rational"},
    {ns_xmpDM, "tapeName", "text"},
    {ns_xmpDM, "altTapeName", "text"},
    {ns_xmpDM, "startTimecode", "timecode"},
    {ns_xmpDM, "altTimecode", "timecode"},
    {ns_xmpDM, "duration", "time"},
    {ns_xmpDM, "scene", "text"},
    {ns_xmpDM, "shotName", "text"},
    {ns_xmpDM, "shotDate", "date"},
    {ns_xmpDM, "shotLocation", "text"},
    {ns_xmpDM, "logComment", "text"},
    {ns_xmpDM, "markers", "seq marker"},
    {ns_xmpDM, "contributedMedia", "bag media"},
    {ns_xmpDM, "absPeakAudioFilePath", "uri"},
    {ns_xmpDM, "relativePeakAudioFilePath", "uri"},
    {ns_xmpDM, "videoModDate", "date"},
    {ns_xmpDM, "audioModDate", "date"},
    {ns_xmpDM, "metadataModDate", "date"},
    {ns_xmpDM, "artist", "text"},
    {ns_xmpDM, "album", "text"},
    {ns_xmpDM, "trackNumber", "integer"},
    {ns_xmpDM, "genre", "text"},
    {ns_xmpDM, "copyright", "text"},
    {ns_xmpDM, "releaseDate", "date"},
    {ns_xmpDM, "composer", "text"},
    {ns_xmpDM, "engineer", "text"},
    {ns_xmpDM, "tempo", "real"},
    {ns_xmpDM, "instrument", "text"},
    {ns_xmpDM, "introTime", "time"},
    {ns_xmpDM, "outCue", "time"},
    {ns_xmpDM, "relativeTimestamp", "time"},
    {ns_xmpDM, "loop", "boolean"},
    {ns_xmpDM, "numberOfBeats", "real"},
    {ns_xmpDM, "timeScaleParams", "timescalestretch"},
    {ns_xmpDM, "resampleParams", "resamplestretch"},
    {ns_xmpDM, "beatSpliceParams", "beatsplicestretch"},
    {ns_xmpDM, "videoPixelDepth", "text"},
    {ns_xmpDM, "videoColorSpace", "text"},
    {ns_xmpDM, "videoAlphaMode", "text"},
    {ns_xmpDM, "videoFieldOrder", "text"},
    {ns_xmpDM, "pullDown", "text"},
    {ns_xmpDM, "audioSampleType", "text"},
    {ns_xmpDM, "audioChannelType", "text"},
    {ns_xmpDM, "key", "text"},
    {ns_xmpDM, "stretchMode", "text"},
    {ns_xmpDM, "timeSignature", "text"},
    {ns_xmpDM, "scaleType", "text"},
    {ns_crs, "AutoBrightness", "boolean"},
    {ns_crs, "AutoContrast", "boolean"},
    {ns_crs, "AutoExposure", "boolean"},
    {ns_crs, "AutoShadows", "boolean"},
    {ns_crs, "BlueHue", "integer"},
    {ns_crs, "BlueSaturation", "integer"},
    {ns_crs, "Brightness", "integer"},
    {ns_crs, "CameraProfile", "text"},
    {ns_crs, "ChromaticAberrationB", "integer"},
    {ns_crs, "ChromaticAberrationR", "integer"},
    {ns_crs, "ColorNoiseReduction", "integer"},
    {ns_crs, "Contrast", "integer"},
    {ns_crs, "CropTop", "real"},
    {ns_crs, "CropLeft", "real"},
    {ns_crs, "CropBottom", "real"},
    {ns_crs, "CropRight", "real"},
    {ns_crs, "CropAngle", "real"},
    {ns_crs, "CropWidth", "real"},
    {ns_crs, "CropHeight", "real"},
    {ns_crs, "CropUnits", "integer"},
    {ns_crs, "Exposure", "real"},
    {ns_crs, "GreenHue", "integer"},
    {ns_crs, "GreenSaturation", "integer"},
    {ns_crs, "HasCrop", "boolean"},
    {ns_crs, "HasSettings", "boolean"},
    {ns_crs, "LuminanceSmoothing", "integer"},
    {ns_crs, "RawFileName", "text"},
    {ns_crs, "RedHue", "integer"},
    {ns_crs, "RedSaturation", "integer"},
    {ns_crs, "Saturation", "integer"},
    {ns_crs, "Shadows", "integer"},
    {ns_crs, "ShadowTint", "integer"},
    {ns_crs, "Sharpness", "integer"},
    {ns_crs, "Temperature", "integer"},
    {ns_crs, "Tint", "integer"},
    {ns_crs, "ToneCurveName", "text"},
    {ns_crs, "Version", "text"},
    {ns_crs, "VignetteAmount", "integer"},
    {ns_crs, "VignetteMidpoint", "integer"},
    {ns_crs, "WhiteBalance", "text"},
    {ns_crs, "ToneCurve", "seq text"},
    {ns_aux, "Lens", "text"},
    {ns_aux, "SerialNumber", "text"},
    {ns_photoshop, "SupplementalCategories", "bag text"},
    {ns_exif, "ExifVersion", "text"},
    {ns_exif, "FlashpixVersion", "text"},
    {ns_exif, "GPSMeasureMode", "text"},
};

// StructureField entries are {field name, field type} and use the same type strings as the
// property tables. They carry no namespace. The only namespace tied to these fields is the one in
// the structures entry that points at this array: ns_stJob for "job", which xmpBJ JobRef uses as
// "bag job".
constexpr StructureField fields_job[] = {
    {"name", "text"},
    {"url", "url"},
    {"id", "text"},
};

// childFontFiles has type "seq text", so a field's type can itself be a container, parsed the same
// way as a property value type.
constexpr StructureField fields_font[] = {
    {"fontName", "text"},
    {"fontFamily", "text"},
    {"fontFace", "text"},
    {"fontType", "text"},
    {"versionString", "text"},
    {"composite", "boolean"},
    {"fontFileName", "text"},
    {"childFontFiles", "seq text"},
};

// Two properties use this structure in different ways. xmpTPg Colorants uses it as "seq colorant",
// and xmpDM videoAlphaPremultipleColor uses it bare as "colorant". The numeric fields do not share
// one type: cyan, magenta, yellow, black and L are "real", while red, green, blue, A and B are
// "integer".
constexpr StructureField fields_colorant[] = {
    {"swatchName", "text"},
    {"mode", "text"},
    {"type", "text"},
    {"cyan", "real"},
    {"magenta", "real"},
    {"yellow", "real"},
    {"black", "real"},
    {"red", "integer"},
    {"green", "integer"},
    {"blue", "integer"},
    {"L", "real"},
    {"A", "integer"},
    {"B", "integer"},
};

// Only xmp Thumbnails reaches this structure, through "alt thumbnail". Its fields are not in name
// order (width, format, image, height), so code reading any field array should not assume it is
// sorted.
constexpr StructureField fields_thumbnail[] = {
    {"width", "integer"},
    {"format", "text"},
    {"image", "text"},
    {"height", "integer"},
};

// Two properties in different namespaces share this one structure: xmpTPg MaxPageSize and xmpDM
// videoFrameSize. In both cases its h, unit and w fields are in ns_stDim.
constexpr StructureField fields_dimensions[] = {
    {"h", "real"},
    {"unit", "text"},
    {"w", "real"},
};

// The event field has a structure type, so resolving a version takes two lookups in structures.
// For example, xmpMM Versions "seq version" leads to version (fields in ns_stVer). Its event field
// leads to resourceevent (ns_stEvt), whose five field types are all plain names. No structure in
// this file refers back to itself, directly or through another structure.
constexpr StructureField fields_version[] = {
    {"comments", "text"},
    {"modifyDate", "date"},
    {"event", "resourceevent"},
    {"version", "text"},
    {"modifier", "propername"},
};

// Each field here matches an xmpMM property in base_table with the initial letter lowercased, and
// has the same type. For example, documentID and DocumentID are both "uri", and renditionClass and
// RenditionClass are both "renditionclass". Changing one side without the other makes them
// disagree. DerivedFrom, ManagedFrom and RenditionOf use this structure.
constexpr StructureField fields_resourceref[] = {
    {"managerVariant", "text"},
    {"manageUI", "uri"},
    {"versionID", "text"},
    {"instanceID", "uri"},
    {"manager", "agentname"},
    {"renditionParams", "text"},
    {"manageTo", "uri"},
    {"documentID", "uri"},
    {"renditionClass", "renditionclass"},
};

// xmpMM History reaches this structure as "seq resourceevent", and the version structure reaches
// it through its event field.
constexpr StructureField fields_resourceevent[] = {
    {"softwareAgent", "agentname"},
    {"action", "text"},
    {"instanceID", "uri"},
    {"parameters", "text"},
    {"when", "date"},
};

// The structure name is the lowercase "flash", matching the value type of exif Flash, while its
// field names are capitalised. Its fields are in ns_exif, the same namespace as the exif
// properties.
constexpr StructureField fields_flash[] = {
    {"Function", "boolean"},
    {"Return", "text"},
    {"RedEyeMode", "boolean"},
    {"Fired", "boolean"},
    {"Mode", "text"},
};

// The type name includes the slash, exactly as written in the value types of both exif OECF and
// SpatialFrequencyResponse, which share this structure. Values holds rationals and Names holds
// text, with Columns and Rows as integers.
constexpr StructureField fields_oecf_sfr[] = {
    {"Names", "seq text"},
    {"Values", "seq rational"},
    {"Columns", "integer"},
    {"Rows", "integer"},
};

// exif CFAPattern uses this structure. It has the same Values, Columns and Rows layout as
// oecf/sfr, but Values is "seq integer" and there is no Names field.
constexpr StructureField fields_cfapattern[] = {
    {"Values", "seq integer"},
    {"Columns", "integer"},
    {"Rows", "integer"},
};

// exif DeviceSettingDescription uses this structure. Settings is "seq text" alongside integer
// Columns and Rows.
constexpr StructureField fields_devicesettings[] = {
    {"Columns", "integer"},
    {"Settings", "seq text"},
    {"Rows", "integer"},
};

// Four xmpDM properties use "time" as a bare type: duration, introTime, outCue and
// relativeTimestamp. The media startTime and duration fields and the beatsplicestretch
// riseInTimeDuration field use it too. Each one resolves to an integer value and a rational scale.
constexpr StructureField fields_time[] = {
    {"value", "integer"},
    {"scale", "rational"},
};

// xmpDM startTimecode and altTimecode use this structure. Both fields are plain text.
constexpr StructureField fields_timecode[] = {
    {"timeValue", "text"},
    {"timeFormat", "text"},
};

// xmpDM contributedMedia reaches this structure as "bag media". Its startTime and duration fields
// nest the time structure, so resolving them needs a second lookup in structures.
constexpr StructureField fields_media[] = {
    {"path", "uri"},
    {"track", "text"},
    {"startTime", "time"},
    {"duration", "time"},
    {"managed", "boolean"},
    {"webStatement", "uri"},
};

// startTime and duration are typed "any", the only use of that type string in this file. The
// same-named fields in media are "time", so the two structures check them differently.
constexpr StructureField fields_marker[] = {
    {"startTime", "any"},
    {"duration", "any"},
    {"comment", "text"},
    {"name", "text"},
    {"location", "uri"},
    {"target", "text"},
    {"type", "text"},
};

// xmpDM projectRef uses this structure bare, with no container keyword.
constexpr StructureField fields_projectlink[] = {
    {"path", "uri"},
    {"type", "text"},
};

// This is a single-field structure for xmpDM resampleParams. A one-element array gives a one-entry
// field list.
constexpr StructureField fields_resamplestretch[] = {
    {"quality", "text"},
};

// xmpDM timeScaleParams uses this structure. Both size and overlap are "real", and quality is text
// as in resamplestretch.
constexpr StructureField fields_timescalestretch[] = {
    {"frameSize", "real"},
    {"frameOverlappingPercentage", "real"},
    {"quality", "text"},
};

// xmpDM beatSpliceParams uses this structure. riseInTimeDuration nests the time structure.
constexpr StructureField fields_beatsplicestretch[] = {
    {"useFileBeatsMarker", "boolean"},
    {"riseInDecibel", "real"},
    {"riseInTimeDuration", "time"},
};

// Each entry is {structure name, namespace of its fields, field array}. The name is what a value
// type uses, either alone or after "seq "/"bag "/"alt ". Every such name in the property tables
// and field arrays above has an entry here. Namespace alone does not identify a structure: flash,
// oecf/sfr, cfapattern and devicesettings all use ns_exif, and eight entries use ns_xmpDM.
constexpr PredefinedStructure structures[] = {
    {"job", ns_stJob, fields_job},
    {"font", ns_stFnt, fields_font},
    {"colorant", ns_xmpG, fields_colorant},
    {"thumbnail", ns_xmpGImg, fields_thumbnail},
    {"dimensions", ns_stDim, fields_dimensions},
    {"version", ns_stVer, fields_version},
    {"resourceref", ns_stRef, fields_resourceref},
    {"resourceevent", ns_stEvt, fields_resourceevent},
    {"flash", ns_exif, fields_flash},
    {"oecf/sfr", ns_exif, fields_oecf_sfr},
    {"cfapattern", ns_exif, fields_cfapattern},
    {"devicesettings", ns_exif, fields_devicesettings},
    {"time", ns_xmpDM, fields_time},
    {"timecode", ns_xmpDM, fields_timecode},
    {"media", ns_xmpDM, fields_media},
    {"marker", ns_xmpDM, fields_marker},
    {"projectlink", ns_xmpDM, fields_projectlink},
    {"resamplestretch", ns_xmpDM, fields_resamplestretch},
    {"timescalestretch", ns_xmpDM, fields_timescalestretch},
    {"beatsplicestretch", ns_xmpDM, fields_beatsplicestretch},
};

}  // namespace

// The spans view arrays with static storage, so they stay valid for the whole run and never need
// freeing. They are read-only views of constexpr data. This span covers base_table only, and
// merging it with the additions is up to the caller.
std::span<const PredefinedProperty> base_predefined_properties() { return base_table; }
// This span covers additions_table only, including the four keys it repeats from base_table.
std::span<const PredefinedProperty> additional_predefined_properties() { return additions_table; }
// Callers look up here the structure names found in value and field types. Nested names such as
// "time" inside media need a further lookup in this same span.
std::span<const PredefinedStructure> predefined_structures() { return structures; }

}  // namespace vaskel::xmp
