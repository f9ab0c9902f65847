<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Line</name>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>打印次数</source>
        <translation>print count</translation>
    </message>
    <message>
        <source>充电次数</source>
        <translation>charge count</translation>
    </message>
    <message>
        <source>不清除</source>
        <translation>none</translation>
    </message>
    <message>
        <source>本批次设置</source>
        <translation>Batch settings</translation>
    </message>
    <message>
        <source>设备型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>起始序列号</source>
        <translation>First serial</translation>
    </message>
    <message>
        <source>设备支持语言</source>
        <translation>Languages</translation>
    </message>
    <message>
        <source>设备默认语言</source>
        <translation>Default language</translation>
    </message>
    <message>
        <source>设备计数清除</source>
        <translation>Counts cleared</translation>
    </message>
    <message>
        <source>拼接默认参数</source>
        <translation>Splice offsets</translation>
    </message>
    <message>
        <source>允许配置</source>
        <translation>configured</translation>
    </message>
    <message>
        <source>不配置</source>
        <translation>not configured</translation>
    </message>
    <message>
        <source>本批次进度</source>
        <translation>This batch</translation>
    </message>
    <message>
        <source>下一个序列号</source>
        <translation>Next serial</translation>
    </message>
    <message>
        <source>已用完</source>
        <translation>none left</translation>
    </message>
    <message>
        <source>配置成功 %1</source>
        <translation>Configured %1</translation>
    </message>
    <message>
        <source>配置失败 %1</source>
        <translation>Failed %1</translation>
    </message>
    <message>
        <source>已配置跳过 %1</source>
        <translation>Skipped %1</translation>
    </message>
    <message>
        <source>批次继续：之前已配置 %1 台</source>
        <translation>batch resumed: %1 configured earlier</translation>
    </message>
    <message>
        <source>批次设置已更改：%1</source>
        <translation>batch settings changed: %1</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>插入设备后自动配置</source>
        <translation>Configured as soon as a printer is plugged in</translation>
    </message>
    <message>
        <source>配置中</source>
        <translation>Configuring</translation>
    </message>
    <message>
        <source>配置成功</source>
        <translation>Configured</translation>
    </message>
    <message>
        <source>配置失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>已配置</source>
        <translation>Already configured</translation>
    </message>
    <message>
        <source>本批次已配置过，不再配置</source>
        <translation>Configured earlier in this batch: not again</translation>
    </message>
    <message>
        <source>未列入</source>
        <translation>Not listed</translation>
    </message>
    <message>
        <source>端口不在工位表中，不配置</source>
        <translation>The port is not in the slot table: not configured</translation>
    </message>
    <message>
        <source>USB序列号重复</source>
        <translation>Same USB serial</translation>
    </message>
    <message>
        <source>另一台USB序列号相同的设备也已插入，两台都不配置</source>
        <translation>Another printer with the same USB serial is plugged in: neither is configured</translation>
    </message>
    <message>
        <source>工位 %1</source>
        <translation>Slot %1</translation>
    </message>
    <message>
        <source>端口 %1</source>
        <translation>Port %1</translation>
    </message>
    <message>
        <source>序列号 %1</source>
        <translation>Serial %1</translation>
    </message>
    <message>
        <source>设备已拔出</source>
        <translation>unplugged</translation>
    </message>
    <message>
        <source>设备 %1</source>
        <translation>Printer %1</translation>
    </message>
    <message>
        <source>请插入设备：每台设备插入后自动配置</source>
        <translation>Plug printers in: each is configured as it is plugged in</translation>
    </message>
    <message>
        <source>未列入工位表的设备</source>
        <translation>Printers on ports not in the slot table</translation>
    </message>
    <message>
        <source>端口 %1：%2  %3</source>
        <translation>Port %1: %2  %3</translation>
    </message>
    <message>
        <source>产线配置 - %1</source>
        <translation>Line station - %1</translation>
    </message>
    <message>
        <source>正在停止产线，等待进行中的配置结束……</source>
        <translation>Stopping the line: waiting for the runs in progress to end…</translation>
    </message>
    <message>
        <source>生产记录不可用，产线已暂停</source>
        <translation>The production records cannot be reached: the line is paused</translation>
    </message>
    <message>
        <source>未配置成功的序列号：%1</source>
        <translation>Serial not configured: %1</translation>
    </message>
    <message>
        <source>已配置，未记录</source>
        <translation>Configured, not recorded</translation>
    </message>
    <message>
        <source>记录保存在本工位，生产记录恢复后自动写入</source>
        <translation>Kept on this station; written to the records once they are back</translation>
    </message>
    <message>
        <source>设备可能已写入该序列号，请检查该设备</source>
        <translation>The printer may hold this serial: check it</translation>
    </message>
    <message>
        <source>本批次：成功 %1，失败 %2</source>
        <translation>This batch: %1 passed, %2 failed</translation>
    </message>
    <message>
        <source>选择产线配置文件</source>
        <translation>Choose a line profile</translation>
    </message>
    <message>
        <source>产线配置文件 (*.toml)</source>
        <translation>Line profiles (*.toml)</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>序列号长度错误，请重新输入</source>
        <translation>The serial number has the wrong length; enter it again</translation>
    </message>
    <message>
        <source>序列号包含无效字符，请重新输入</source>
        <translation>The serial number contains characters that are not allowed; enter it again</translation>
    </message>
    <message>
        <source>序列号编码错误，请设置在1~9999之间</source>
        <translation>The serial number&apos;s counter is wrong; set it between 1 and 9999</translation>
    </message>
    <message>
        <source>序列号编码已达上限9999，请重新设置</source>
        <translation>The serial number&apos;s counter has reached its limit 9999; set it again</translation>
    </message>
    <message>
        <source>支持语言无效，请至少勾选一项</source>
        <translation>No supported language chosen; tick at least one</translation>
    </message>
    <message>
        <source>默认语言不在支持语言中，请重新选择</source>
        <translation>The default language is not among the supported languages; choose again</translation>
    </message>
    <message>
        <source>配置数据过长，请减少拼接参数的位数</source>
        <translation>The configuration is too long; use fewer digits in the splice offsets</translation>
    </message>
    <message>
        <source>设备未连接，或PID/VID不正确</source>
        <translation>The printer is not connected, or its PID/VID is wrong</translation>
    </message>
    <message>
        <source>设备打开失败</source>
        <translation>The printer could not be opened</translation>
    </message>
    <message>
        <source>设备命令写入失败</source>
        <translation>Writing the command to the printer failed</translation>
    </message>
    <message>
        <source>设备命令返回失败</source>
        <translation>The printer did not answer the command</translation>
    </message>
    <message>
        <source>设备命令执行失败</source>
        <translation>The printer refused the command</translation>
    </message>
    <message>
        <source>生产日志写入失败，请检查TavrinLog.txt</source>
        <translation>The production log could not be written; check TavrinLog.txt</translation>
    </message>
    <message>
        <source>没有权限打开%1：请将操作员加入lp组并重新登录，或安装软件包的udev规则%2</source>
        <translation>No permission to open %1: add the operator to the group lp and log in again, or install the package&apos;s udev rule %2</translation>
    </message>
    <message>
        <source>该目录为空，请重新选择</source>
        <translation>The folder is empty; choose another</translation>
    </message>
    <message>
        <source>数据导入出错，已完成个数 ： %1</source>
        <translation>Data import failed; files completed: %1</translation>
    </message>
    <message>
        <source>该目录下未找到相关类型的文件</source>
        <translation>No file of the chosen type was found in this folder</translation>
    </message>
    <message>
        <source>数据导入成功，文件总数 ： %1</source>
        <translation>Data import succeeded; files in total: %1</translation>
    </message>
    <message>
        <source>文件同步失败，已导入文件个数 ： %1</source>
        <translation>The file sync failed; files imported: %1</translation>
    </message>
    <message>
        <source>请选择文件目录</source>
        <translation>Choose the folder of the files</translation>
    </message>
    <message>
        <source>请选择文件目录!</source>
        <translation>Choose the folder of the files!</translation>
    </message>
    <message>
        <source>第%1次配置成功!</source>
        <translation>Configuration %1 succeeded!</translation>
    </message>
    <message>
        <source>机器型号 = %1</source>
        <translation>Model = %1</translation>
    </message>
    <message>
        <source>序列号 = %1</source>
        <translation>Serial number = %1</translation>
    </message>
    <message>
        <source>系统时间 = %1</source>
        <translation>System time = %1</translation>
    </message>
    <message>
        <source>支持语言 = %1</source>
        <translation>Languages = %1</translation>
    </message>
    <message>
        <source>默认语言 = %1</source>
        <translation>Default language = %1</translation>
    </message>
    <message>
        <source>清除打印次数 = %1</source>
        <translation>Clear print count = %1</translation>
    </message>
    <message>
        <source>清除充电次数 = %1</source>
        <translation>Clear charge count = %1</translation>
    </message>
    <message>
        <source>手持模式  ：垂直拼接参数 = %1</source>
        <translation>Handheld: vertical splice = %1</translation>
    </message>
    <message>
        <source>同步轮模式：垂直拼接参数 = %1</source>
        <translation>Sync wheel: vertical splice = %1</translation>
    </message>
    <message>
        <source>定速模式  ：垂直拼接参数 = %1</source>
        <translation>Fixed speed: vertical splice = %1</translation>
    </message>
    <message>
        <source>从左到右拼接参数 = %1</source>
        <translation>Left to right splice = %1</translation>
    </message>
    <message>
        <source>从右到左拼接参数 = %1</source>
        <translation>Right to left splice = %1</translation>
    </message>
    <message>
        <source>%1年%2月%3日 %4</source>
        <translation>%1-%2-%3 %4</translation>
    </message>
    <message>
        <source>序列号%1已于%2在%3配置过，确定再次使用吗？</source>
        <translation>Serial number %1 was already configured at %2 on %3. Use it again?</translation>
    </message>
    <message>
        <source>生产记录不可用，无法检查序列号是否重复，仍要配置吗？</source>
        <translation>The production records cannot be reached, so the serial number cannot be checked for reuse. Configure anyway?</translation>
    </message>
    <message>
        <source>生产记录写入失败，请检查生产记录数据库</source>
        <translation>Writing the production record failed; check the production records database</translation>
    </message>
    <message>
        <source>日志文件：%1</source>
        <translation>Log file: %1</translation>
    </message>
    <message>
        <source>生产记录数据库：%1</source>
        <translation>Production records database: %1</translation>
    </message>
    <message>
        <source>以%1开头的序列号已全部配置过，请重新设置序列号</source>
        <translation>Every serial beginning with %1 has been configured; set a new serial</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>生产设置</source>
        <translation>Configure</translation>
    </message>
    <message>
        <source>退出程序</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>新平台手持四头喷码机（K20N）生产配置工具</source>
        <translation>New-platform handheld four-head inkjet coder (K20N) production configuration tool</translation>
    </message>
    <message>
        <source>设备型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>设备序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>自动递增</source>
        <translation>Auto +1</translation>
    </message>
    <message>
        <source>设备时间</source>
        <translation>Device time</translation>
    </message>
    <message>
        <source>设备支持语言</source>
        <translation>Languages</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>英语</source>
        <translation>English</translation>
    </message>
    <message>
        <source>德语</source>
        <translation>German</translation>
    </message>
    <message>
        <source>阿拉伯语</source>
        <translation>Arabic</translation>
    </message>
    <message>
        <source>西班牙语</source>
        <translation>Spanish</translation>
    </message>
    <message>
        <source>俄语</source>
        <translation>Russian</translation>
    </message>
    <message>
        <source>日语</source>
        <translation>Japanese</translation>
    </message>
    <message>
        <source>韩语</source>
        <translation>Korean</translation>
    </message>
    <message>
        <source>意大利语</source>
        <translation>Italian</translation>
    </message>
    <message>
        <source>葡萄牙语</source>
        <translation>Portug.</translation>
    </message>
    <message>
        <source>法语</source>
        <translation>French</translation>
    </message>
    <message>
        <source>设备默认语言</source>
        <translation>Default lang.</translation>
    </message>
    <message>
        <source>设备计数清除</source>
        <translation>Clear counts</translation>
    </message>
    <message>
        <source>打印次数</source>
        <translation>Prints</translation>
    </message>
    <message>
        <source>充电次数</source>
        <translation>Charges</translation>
    </message>
    <message>
        <source>印地语</source>
        <translation>Hindi</translation>
    </message>
    <message>
        <source>泰语</source>
        <translation>Thai</translation>
    </message>
    <message>
        <source>越南语</source>
        <translation>Vietn.</translation>
    </message>
    <message>
        <source>波斯语</source>
        <translation>Persian</translation>
    </message>
    <message>
        <source>土耳其语</source>
        <translation>Turkish</translation>
    </message>
    <message>
        <source>繁体中文</source>
        <translation>Chin. trad.</translation>
    </message>
    <message>
        <source>拼接默认参数</source>
        <translation>Splice</translation>
    </message>
    <message>
        <source>垂直方向</source>
        <translation>Vertical</translation>
    </message>
    <message>
        <source>喷头1</source>
        <translation>Head 1</translation>
    </message>
    <message>
        <source>喷头2</source>
        <translation>Head 2</translation>
    </message>
    <message>
        <source>喷头3</source>
        <translation>Head 3</translation>
    </message>
    <message>
        <source>喷头4</source>
        <translation>Head 4</translation>
    </message>
    <message>
        <source>从左到右</source>
        <translation>L to R</translation>
    </message>
    <message>
        <source>从右到左</source>
        <translation>R to L</translation>
    </message>
    <message>
        <source>允许配置</source>
        <translation>Allow</translation>
    </message>
    <message>
        <source>打印模式</source>
        <translation>Print mode</translation>
    </message>
    <message>
        <source>印尼语</source>
        <translation>Indon.</translation>
    </message>
    <message>
        <source>斯洛文尼亚</source>
        <translation>Slovenian</translation>
    </message>
    <message>
        <source>塞尔维亚</source>
        <translation>Serbian</translation>
    </message>
    <message>
        <source>捷克语</source>
        <translation>Czech</translation>
    </message>
    <message>
        <source>保加利亚语</source>
        <translation>Bulgarian</translation>
    </message>
    <message>
        <source>罗马尼亚语</source>
        <translation>Romanian</translation>
    </message>
    <message>
        <source>波兰语</source>
        <translation>Polish</translation>
    </message>
    <message>
        <source>希腊语</source>
        <translation>Greek</translation>
    </message>
    <message>
        <source>匈牙利语</source>
        <translation>Hungarian</translation>
    </message>
    <message>
        <source>乌克兰语</source>
        <translation>Ukrainian</translation>
    </message>
    <message>
        <source>斯洛伐克语</source>
        <translation>Slovak</translation>
    </message>
    <message>
        <source>缅甸语</source>
        <translation>Burm.</translation>
    </message>
    <message>
        <source>本地文件夹</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>浏览文件夹</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>文件类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>数据导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>设备数据导入</source>
        <translation>Data import</translation>
    </message>
    <message>
        <source>当前进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>版本：V2.5（2023-5-30）</source>
        <translation>Version: V2.5 (2023-5-30)</translation>
    </message>
    <message>
        <source>手持模式</source>
        <translation>Handheld</translation>
    </message>
    <message>
        <source>同步轮模式</source>
        <translation>Sync wheel</translation>
    </message>
    <message>
        <source>定速模式</source>
        <translation>Fixed speed</translation>
    </message>
    <message>
        <source>作业</source>
        <translation>Jobs</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>数据库</source>
        <translation>Databases</translation>
    </message>
    <message>
        <source>字体</source>
        <translation>Fonts</translation>
    </message>
    <message>
        <source>图标</source>
        <translation>Icons</translation>
    </message>
    <message>
        <source>正在等待进行中的配置结束，结束后程序自动退出</source>
        <translation>Waiting for the configuration in progress to end; the program then exits by itself</translation>
    </message>
</context>
</TS>
