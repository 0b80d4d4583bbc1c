# The simulated drive's description as a drive whose analog input has no kind ("AnalogInput" Type 0):
# the same drive with firmware 2.3.0, derived at build time so that the two never drift apart.
#   cmake -DSOURCE=<1234_2_3_1.xml> -DTARGET=<1234_2_3_0.xml> -P DescriptionVariant.cmake
file(READ "${SOURCE}" text)
foreach(pair
    "<AnalogInput Type=\"1\"/>|<AnalogInput Type=\"0\"/>"
    "<Version major=\"2\" minor=\"3\" patch=\"1\"|<Version major=\"2\" minor=\"3\" patch=\"0\""
    "<Description>Simulated servo drive</Description>|<Description>Simulated servo drive, plain analog inputs</Description>")
  string(FIND "${pair}" "|" bar)
  string(SUBSTRING "${pair}" 0 ${bar} from)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${pair}" ${bar} -1 to)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${SOURCE} no longer holds '${from}'")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
endforeach()
file(WRITE "${TARGET}.tmp" "${text}")
file(RENAME "${TARGET}.tmp" "${TARGET}")
