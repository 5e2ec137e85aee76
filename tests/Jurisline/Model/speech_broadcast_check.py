# Reads one 54519 body from standard input and checks the transcript broadcast key by key;
# prints the receivers as domain/user, comma-separated.
import json, sys, uuid
outer = json.loads(sys.stdin.read())
assert outer["nImportant"] == 0
receivers = ["%s/%s" % (u["strUserDomainCode"], u["strUserID"]) for u in outer["listUser"]]
env = json.loads(outer["strMsg"])
assert env["type"] == 10000 and isinstance(env["time"], int)
assert env["fromUserDomain"] == "D" and env["fromUserId"] == "self" and env["fromUserName"] == "Judge"
assert env["sessionID"].startswith("{") and uuid.UUID(env["sessionID"].strip("{}"))
assert "\n    " in outer["strMsg"]
c = json.loads(env["content"])
assert c == {"nType": 2, "userId": "clerk", "msg": 'the court is now in session "quoted"', "index": 4,
             "taskId": "t1", "meetingId": "M112"}, c
print(",".join(receivers))
