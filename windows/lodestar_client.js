// JScript client of Orrery.dll, run by cscript: the sequence of
// lodestar_client.cpp through a script engine's late binding. Reads the
// fixtures as hexadecimal text files from the folder given as argument;
// writes its lines (the line format of sequence.py) to lodestar_client_js.txt
// there as UTF-16, and prints DONE at the end (cscript's exit status does
// not report script errors).
//
// JScript passes arguments by value: it cannot receive [out] parameters,
// and dispatch refuses such calls with DISP_E_TYPEMISMATCH, which the
// lines record.
var folder = WScript.Arguments.Item(0);
var files = new ActiveXObject('Scripting.FileSystemObject');
var output = files.CreateTextFile(folder + '\\lodestar_client_js.txt', true, true);

function ReadHex(name) {
  var file = files.OpenTextFile(folder + '\\' + name + '.hex', 1);
  var text = file.ReadAll();
  file.Close();
  return text.replace(/\s/g, '');
}

// A byte array (VT_ARRAY|VT_UI1) from hexadecimal text, through MSXML.
function Bytes(hex) {
  var element = new ActiveXObject('MSXML2.DOMDocument').createElement('b');
  element.dataType = 'bin.hex';
  element.text = hex;
  return element.nodeTypedValue;
}

function Hex(bytes) {
  var element = new ActiveXObject('MSXML2.DOMDocument').createElement('b');
  element.dataType = 'bin.hex';
  element.nodeTypedValue = bytes;
  return element.text;
}

function Line(text) {
  output.WriteLine(text);
}

function Status(label, call) {
  try {
    Line(label + ' retval=' + call());
  } catch (e) {
    Line(label + ' hresult=0x' + ((e.number + 0x100000000) % 0x100000000).toString(16));
  }
}

var lodestar = new ActiveXObject('Orrery.Lodestar');
Status('SetCertificate(ca1)', function() {
  return lodestar.SetCertificate(Bytes(ReadHex('ca1')));
});
var issuerKey = lodestar.derPubKey;
Line('derPubKey(ca1) retval=' + Hex(issuerKey));
Status('SetCertificate(national_org)', function() {
  return lodestar.SetCertificate(Bytes(ReadHex('national_org')));
});
Line('bstrSubject retval=' + lodestar.bstrSubject);
var cardType;
Status('GetCardType', function() {
  return lodestar.GetCardType(cardType);
});
var organization;
Status('GetUnifromOrganizationID(1)', function() {
  return lodestar.GetUnifromOrganizationID(1, organization);
});
Status('GetUnifromOrganizationID(0)', function() {
  return lodestar.GetUnifromOrganizationID(0, organization);
});
Status('VerifyCertificate', function() {
  return lodestar.VerifyCertificate(issuerKey);
});
var revoked;
Status('CheckCertStatusFromCRL(national_org)', function() {
  return lodestar.CheckCertStatusFromCRL(Bytes(ReadHex('crl_ca1_lists_leaf')), revoked);
});
Status('SetCertificate(leaf)', function() {
  return lodestar.SetCertificate(Bytes(ReadHex('leaf')));
});
Status('CheckCertStatusFromCRL(leaf)', function() {
  return lodestar.CheckCertStatusFromCRL(Bytes(ReadHex('crl_ca1_lists_leaf')), revoked);
});
var hash;
Status('SHA1', function() {
  return lodestar.SHA1(Bytes('616263'), hash);
});
var publicKey, privateKey;
Status('ComKeyGeneration', function() {
  return lodestar.ComKeyGeneration(512, publicKey, privateKey);
});
output.Close();
WScript.Echo('DONE');
