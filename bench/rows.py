"""Rows of twelve realistic values, the same for every side of the comparison."""

ACTIVITIES = ["5G流量月包优惠活动", "宽带融合升级营销", "存费送费回馈活动"]
MEANS = ["月享20GB流量包", "月享30GB流量包(12个月)", "预存100元送50元"]
NAMES = ["张伟", "王芳", "李娜", "刘洋", "陈静", "欧阳明辉"]
PLANS = ["5G畅享套餐129元", "4G飞享套餐58元", "5G智享套餐199元"]
PLACES = [("福田区", "华强北网格", "华强北第三微网格"),
          ("南山区", "科技园网格", "科技园南区微网格"),
          ("宝安区", "西乡网格", "西乡固戍微网格")]


def row(i):
    city, area, grid = PLACES[i % len(PLACES)]
    return [
        str(13800000000 + i),
        ACTIVITIES[i % 3],
        MEANS[i % 3],
        NAMES[i % len(NAMES)],
        PLANS[i % 3],
        "2019%02d%02d" % (i % 12 + 1, i % 28 + 1),
        (i % 100000) / 100.0,
        "正常",
        "%d.%02d" % (50 + i % 200, i % 100),
        city,
        area,
        grid,
    ]


HEADER = ["手机号", "营销活动", "营销方式", "姓名", "主套餐", "入网时间", "余额",
          "用户状态", "近三个月均话费", "区县名称", "网格名称", "微网格名称"]
