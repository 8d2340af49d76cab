' VBScript client of Orrery.dll, run by cscript: the sequence of
' lodestar_client.cpp through VBScript's late binding, which passes
' variables by reference, so [out] parameters come back. Reads the fixtures
' as hexadecimal text files from the folder given as argument; writes its
' lines (the line format of sequence.py) to lodestar_client_vbs.txt there as
' UTF-16 (Wine's VBScript has no ChrW/AscW to inspect a text), and prints
' DONE at the end (cscript's exit status does not report script errors).
'
' VBScript cannot make a byte array; a JScript function run by the script
' control converts hexadecimal text through MSXML, and back.
Option Explicit

Dim folder, files, output, converter, lodestar
folder = WScript.Arguments.Item(0)
Set files = CreateObject("Scripting.FileSystemObject")
Set output = files.CreateTextFile(folder & "\lodestar_client_vbs.txt", True, True)

Set converter = CreateObject("MSScriptControl.ScriptControl")
converter.Language = "JScript"
converter.AddCode _
  "function Bytes(hex) { var e = new ActiveXObject('MSXML2.DOMDocument').createElement('b');" & _
  " e.dataType = 'bin.hex'; e.text = hex; return e.nodeTypedValue; }" & _
  "function Hex(bytes) { var e = new ActiveXObject('MSXML2.DOMDocument').createElement('b');" & _
  " e.dataType = 'bin.hex'; e.nodeTypedValue = bytes; return e.text; }"

Function ReadHex(name)
  Dim file
  Set file = files.OpenTextFile(folder & "\" & name & ".hex", 1)
  ReadHex = Replace(Replace(Replace(file.ReadAll, vbCr, ""), vbLf, ""), " ", "")
  file.Close
End Function

Function Bytes(hex)
  Bytes = converter.Run("Bytes", hex)
End Function

Function HexOf(bytes)
  HexOf = converter.Run("Hex", bytes)
End Function

Sub Line(text)
  output.WriteLine text
End Sub

Dim status, issuerKey, cardType, organization, revoked, hash, publicKey, privateKey

Set lodestar = CreateObject("Orrery.Lodestar")
status = lodestar.SetCertificate(Bytes(ReadHex("ca1")))
Line "SetCertificate(ca1) retval=" & status
issuerKey = lodestar.derPubKey
Line "derPubKey(ca1) retval=" & HexOf(issuerKey)
status = lodestar.SetCertificate(Bytes(ReadHex("national_org")))
Line "SetCertificate(national_org) retval=" & status
Line "bstrSubject retval=" & lodestar.bstrSubject
status = lodestar.GetCardType(cardType)
Line "GetCardType retval=" & status & " o_VarCardType=" & cardType
status = lodestar.GetUnifromOrganizationID(1, organization)
Line "GetUnifromOrganizationID(1) retval=" & status & " o_VarOrgID=" & organization
status = lodestar.GetUnifromOrganizationID(0, organization)
Line "GetUnifromOrganizationID(0) retval=" & status & " o_VarOrgID=" & organization
status = lodestar.VerifyCertificate(issuerKey)
Line "VerifyCertificate retval=" & status
status = lodestar.CheckCertStatusFromCRL(Bytes(ReadHex("crl_ca1_lists_leaf")), revoked)
Line "CheckCertStatusFromCRL(national_org) retval=" & status & " o_intStatus=" & revoked
status = lodestar.SetCertificate(Bytes(ReadHex("leaf")))
Line "SetCertificate(leaf) retval=" & status
status = lodestar.CheckCertStatusFromCRL(Bytes(ReadHex("crl_ca1_lists_leaf")), revoked)
Line "CheckCertStatusFromCRL(leaf) retval=" & status & " o_intStatus=" & revoked
status = lodestar.SHA1(Bytes("616263"), hash)
Line "SHA1 retval=" & status & " o_VarHashValue=" & HexOf(hash)
status = lodestar.ComKeyGeneration(512, publicKey, privateKey)
Line "ComKeyGeneration retval=" & status & " PubKeyDer=" & HexOf(publicKey) & _
  " PriKeyDer=" & HexOf(privateKey)
output.Close
WScript.Echo "DONE"
