// Instantiates the shared parameter database for one deliverable's traits. The one
// source file of a deliverable that does this includes this header and writes
//   VEXAL_XMLMAP_INSTANTIATE(MyTraits)
// at namespace scope; every other file only includes the declaring headers.
#pragma once

#include "VEXAL_import_XmlMapCoreImpl.h"
#include "VEXAL_import_XmlMapDefaultsImpl.h"
#include "VEXAL_import_XmlMapGradientImpl.h"

// Expands to explicit instantiations for the traits Tr, so that the code is generated in the one
// source file using the macro and the others link against it. The three class templates bring
// their members along, while function templates are listed singly. Each signature must match its
// declaration, or the line does not compile; a function template defined in an Impl header but not
// listed here can leave its callers elsewhere unresolved at link time. Helpers such as
// FillGradient need no line, because BuildGradientData instantiates them. The last line has no
// semicolon, since the use of the macro supplies it.
#define VEXAL_XMLMAP_INSTANTIATE(Tr)                                                                                   \
  template class XmlMapT<Tr>;                                                                                          \
  template class XmlNameT<Tr>;                                                                                         \
  template class TreeBuildContextT<Tr>;                                                                                \
  template void AddToDefaultTree<Tr>(TreeBuildContextT<Tr>&, DefaultTreeT<Tr>&, const Tr::String&);                   \
  template void AddXmlParamToChannel<Tr>(TreeBuildContextT<Tr>&, DefaultTreeT<Tr>&, VexChannelT<Tr>&);                 \
  template void MergeXmlParam<Tr>(TreeBuildContextT<Tr>&, DefaultTreeT<Tr>&, const Tr::String&, XmlParamT<Tr>&,         \
                                  ShaderNodeT<Tr>*);                                                                   \
  template int32_t AddShaderToTree<Tr>(TreeBuildContextT<Tr>&, DefaultTreeT<Tr>&, const Tr::String&);                  \
  template void AddInheritedShaderParams<Tr>(TreeBuildContextT<Tr>&, ShaderNodeT<Tr>&, int32_t);                       \
  template void ApplyShaderPreset<Tr>(TreeBuildContextT<Tr>&, XmlParamT<Tr>&, ShaderNodeT<Tr>&);                       \
  template void ApplyChannelPreset<Tr>(TreeBuildContextT<Tr>&, DefaultTreeT<Tr>&, XmlParamT<Tr>&);                     \
  template int32_t GetXmlValue<Tr>(const SharedValueContextT<Tr>&, int32_t, const ParamRecord&, Tr::Value*);           \
  template int32_t ConvertXmlValue<Tr>(const SharedValueContextT<Tr>&, int32_t, const ParamRecord&, Tr::Value*);       \
  template int32_t ShaderEnumValue<Tr>(const ShaderDataContextT<Tr>&, const XmlParamT<Tr>&);                           \
  template int32_t GetEnumValue<Tr>(const XmlMapT<Tr>&, const Tr::String&, int32_t, const Tr::Value&);                 \
  template void ReportParamWithoutId<Tr>(const ShaderDataContextT<Tr>&, const ShaderNodeT<Tr>&, const Tr::String&);    \
  template bool BuildGradientData<Tr>(const ShaderDataContextT<Tr>&, const ShaderNodeT<Tr>&, Tr::Gradient*);           \
  template XmlGradientKnot ReadGradientKnot<Tr>(const ShaderDataContextT<Tr>&, const ShaderNodeT<Tr>&);                \
  template Tr::Spline* BuildSplineCurveData<Tr>(const ShaderDataContextT<Tr>&, const ShaderNodeT<Tr>&);                \
  template bool ReadSplineKnot<Tr>(const ShaderDataContextT<Tr>&, const ShaderNodeT<Tr>&, XmlSplineKnot*)
