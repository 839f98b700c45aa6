// Library version, so the shared library exists before its components do.
namespace TVNSVII {
const char* LibraryVersion() { return "0.1"; }
}
