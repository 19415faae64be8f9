/*
 * Decodes and encodes property lists by running python3's plistlib in a child process, so tests
 * can check the session's plist bytes against an independent implementation. Each helper builds a
 * Python script, feeds input on stdin and reads stdout. decode turns the result into JSON whose
 * leaf values carry a type tag, and tagged builds such values from JSON text for comparison.
 */
#include "PlistOracle.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "SpawnedProgram.h"
#include "TestSupport.h"

namespace PlistOracle {

namespace {

// bool is tested before int because Python booleans are ints; data becomes hex. A parse failure
// prints "ERROR" and the exception name, which is not a JSON object.
const char kDecodeScript[] = R"PY(
import json, plistlib, sys
def tag(v):
    if isinstance(v, bool): return {"bool": v}
    if isinstance(v, int): return {"int": v}
    if isinstance(v, float): return {"real": v}
    if isinstance(v, bytes): return {"data": v.hex()}
    if isinstance(v, str): return {"str": v}
    if isinstance(v, list): return [tag(x) for x in v]
    if isinstance(v, dict): return {k: tag(x) for k, x in v.items()}
    return {"other": repr(v)}
try:
    value = plistlib.loads(sys.stdin.buffer.read())
except Exception as e:
    sys.stdout.write("ERROR " + type(e).__name__)
    sys.exit(0)
sys.stdout.write(json.dumps({"value": tag(value)}))
)PY";

QByteArray runPython(const QString &script, const QByteArray &input)
{
    return SpawnedProgram::run(TestSupport::python3(), {QStringLiteral("-c"), script}, input).out;
}

// pythonValue goes into the script verbatim as a Python expression, and format names a plistlib
// constant.
QByteArray encode(const QString &pythonValue, const char *format)
{
    const QString script = QStringLiteral("import plistlib, sys\n"
                                          "sys.stdout.buffer.write(plistlib.dumps(%1, fmt=plistlib.%2))\n")
                               .arg(pythonValue, QLatin1String(format));
    return runPython(script, {});
}

} // namespace

bool available()
{
    return !TestSupport::python3().isEmpty();
}

std::optional<QJsonValue> decode(const QByteArray &bytes)
{
    const QByteArray out = runPython(QString::fromLatin1(kDecodeScript), bytes);
    const QJsonDocument document = QJsonDocument::fromJson(out);
    // Unparsable bytes and a run that prints nothing both give nullopt.
    if (!document.isObject())
        return std::nullopt;
    return document.object().value(QLatin1String("value"));
}

QByteArray encodeBinary(const QString &pythonValue)
{
    return encode(pythonValue, "FMT_BINARY");
}

QByteArray encodeXml(const QString &pythonValue)
{
    return encode(pythonValue, "FMT_XML");
}

QList<QPair<QByteArray, QByteArray>> encodeBoth(const QStringList &pythonValues)
{
    // One literal per input line; one line of two hex fields per literal.
    const QString script = QStringLiteral(R"PY(
import plistlib, sys
for line in sys.stdin.read().splitlines():
    forms = []
    for fmt in (plistlib.FMT_BINARY, plistlib.FMT_XML):
        try:
            forms.append(plistlib.dumps(eval(line), fmt=fmt).hex())
        except Exception:
            forms.append("")
    sys.stdout.write(" ".join(forms) + " \n")
)PY");
    // Each literal must fit on one line. A failed encoding, as for None, leaves an empty field,
    // and the trailing space keeps two fields on every line, so both arrays come out empty.
    const QByteArray out = runPython(script, pythonValues.join(QLatin1Char('\n')).toUtf8() + '\n');
    QList<QPair<QByteArray, QByteArray>> result;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        result.append({QByteArray::fromHex(fields.value(0)), QByteArray::fromHex(fields.value(1))});
    }
    return result;
}

QJsonValue tagged(const char *json)
{
    // Wrapping the text in {"v":...} lets a bare fragment such as {"int":7} or [] be parsed;
    // invalid text yields an undefined value.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("{\"v\":") + json + "}");
    return document.object().value(QLatin1String("v"));
}

} // namespace PlistOracle
