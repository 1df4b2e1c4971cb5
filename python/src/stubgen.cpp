// Writes the package's type stub: the hand-written part with the record classes put in where
// the marker line stands, each made from its field list as the binding makes it.
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "record_walk.hpp"
#include "vellmar/dat/record_fields.hpp"

namespace {

using namespace vellmar;
namespace fields = dat::fields;

constexpr std::string_view kMarker = "# @record classes@";

struct StubWriter {
  std::set<std::string_view> written;
  std::string out;

  template <class Record>
  void operator()() {
    if (!written.insert(fields::Fields<Record>::name).second) return;
    // Classes that a record holds come first, as the binding registers them.
    python::for_each_field_record<Record>(*this);
    out += "class " + std::string(fields::Fields<Record>::name) + ":\n";
    fields::for_each_field<Record>([&](const auto& field) {
      using Value = python::FieldValue<decltype(field.of(std::declval<const Record&>()))>;
      out += "    @property\n    def " + std::string(field.name) +
             "(self) -> " + python::python_type<Value>() + ": ...\n";
    });
    out += "    def __eq__(self, other: object) -> bool: ...\n\n";
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vellmar-stubgen TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  StubWriter records;
  records.operator()<dat::DatHeader>();
  records.operator()<dat::DatFileEntry>();
  records.operator()<dat::GfxObj>();
  records.operator()<dat::SetupModel>();
  records.operator()<dat::Surface>();
  records.operator()<dat::SurfaceTexture>();
  records.operator()<dat::Texture>();
  records.operator()<dat::Palette>();
  records.operator()<dat::LandblockInfo>();
  records.operator()<dat::EnvCell>();

  std::ostringstream stub;
  std::string line;
  while (std::getline(in, line)) {
    if (line == kMarker) {
      stub << records.out;
    } else {
      stub << line << '\n';
    }
  }
  std::ofstream out(argv[2], std::ios::trunc);
  out << stub.str();
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
